#pragma once

#include "user/user.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;

// The pages the action row opens; those of features not built yet show a stand-in page.
struct MenuTileActions
{
    // Create (contactId unset) or edit the mini-CRM contact of number.
    std::function<void(QWidget *context, std::optional<qint64> contactId, const QString &number,
                       const QString &clientId, const QString &clientName)>
        openContactEditor;
    std::function<void(QWidget *callerContext, const QString &number)> openAddToExisting;
    std::function<void(QWidget *context, const QString &number, const QString &clientId)> openSmsChat;
    std::function<void(QWidget *context, const QString &clientId, const QString &number)>
        openVantrelInfo;
};

// The row of actions under a call-history or clients-on-site entry: message, visitor insight,
// copy, and with the service's own mini-CRM the contact actions.
class MenuTile final : public QWidget
{
    Q_OBJECT

public:
    MenuTile(std::optional<qint64> contactId, QString clientId, QString clientName, QString number,
             const User &user, MenuTileActions actions, QWidget *callerContext = nullptr,
             QWidget *parent = nullptr);

    // The popup menu of the row without a contact id (null in the other rows).
    [[nodiscard]] QMenu *moreMenu() const { return m_menu; }

    static constexpr int maxWidth = 450;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void copy();
    void vantrel();
    void message();
    void addButton(const QString &icon, const QString &label, std::function<void()> onPressed,
                   const QString &name);

    std::optional<qint64> m_contactId;
    QString m_clientId;
    QString m_clientName;
    QString m_number;
    MenuTileActions m_actions;
    QWidget *m_callerContext;
    QMenu *m_menu = nullptr;
};
