#pragma once

#include "call/call_context.h"
#include "mini_crm/client.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>
#include <functional>

class QLabel;

// A tab of the contact book's bar: white on a green pill when selected, else dark grey.
class TabPill final : public QAbstractButton
{
    Q_OBJECT
public:
    TabPill(const QString &text, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The search field: a search icon in front, "Search" as hint, at most 50 characters.
class SearchField final : public QLineEdit
{
    Q_OBJECT
public:
    explicit SearchField(QWidget *parent = nullptr);
};

enum class AvatarDot { none, online, offline };

// Initials in a circle, with the status dot at its lower right when given. The initials are
// only drawn: what the button is named (for the screen reader) is the person's name, given by
// the row or card that shows it.
class Avatar final : public QAbstractButton
{
    Q_OBJECT
public:
    Avatar(const QString &initials, AvatarDot dot, int diameter, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] AvatarDot dot() const { return m_dot; }
    [[nodiscard]] QString initials() const { return m_initials; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initials;
    AvatarDot m_dot;
    int m_diameter;
};

// One entry of a list: the avatar, the title (cut to the view kit's length, the whole text as
// tooltip) with an optional suffix, the subtitle and the trailing button.
class ContactRow final : public QWidget
{
    Q_OBJECT
public:
    ContactRow(const QString &initials, AvatarDot dot, const QString &title, const QString &suffix,
               const QString &subtitle, QWidget *button, QWidget *parent = nullptr);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QWidget *button() const { return m_button; }

Q_SIGNALS:
    void avatarPressed();

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_button = nullptr;
};

// A client of the list: the entry, and below it, while expanded, the row of actions. With onAdd
// (the client picker) the entry ends in the "add to existing" button instead of the call, and
// neither its avatar nor a press on it does anything else.
class ClientRow final : public QWidget
{
    Q_OBJECT
public:
    ClientRow(const Client &client, const CallContext &context, bool crmIntegrationExists,
              std::function<void()> onAdd = {}, QWidget *parent = nullptr);
    void setExpanded(bool expanded);
    [[nodiscard]] bool isExpanded() const;
    void setIndex(int index) { m_index = index; }
    [[nodiscard]] int index() const { return m_index; }
    [[nodiscard]] ContactRow *entry() const { return m_entry; }
    // The row of actions (made when the row first expands; none before).
    [[nodiscard]] QWidget *actions() const { return m_actions; }

Q_SIGNALS:
    void avatarPressed();
    void infoPressed();
    void editPressed();
    void expandToggled(bool expanded);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ContactRow *m_entry = nullptr;
    QWidget *m_actions = nullptr;
    void buildActions();

    int m_index = -1;
    bool m_picker = false;
    bool m_crmIntegrationExists = false;
};
