#pragma once

#include "messenger/messenger_state.h"
#include "messenger_deps.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class CustomButton;

// The open dialogs as list rows: the integration icon (with a red mark while the client waits
// for an answer), the client and the last message.
class MessengerDialogListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { DialogRole = Qt::UserRole + 1, TitleRole, SubtitleRole, WaitingRole, IconRole };
    using QAbstractListModel::QAbstractListModel;

    void setDialogs(QList<MessengerDialog> dialogs);
    [[nodiscard]] const QList<MessengerDialog> &dialogs() const { return m_dialogs; }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

    // "SMS dialog: the formatted phone; else fio, or userName when fio is empty".
    static QString titleOf(const MessengerDialog &dialog);

private:
    QList<MessengerDialog> m_dialogs;
};

// Paints one dialog row; every text is plain text.
class MessengerDialogDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const override;
    static constexpr int rowHeight = 76;
};

// The loaded list: the queue bar ("New requests: n" and "Take a dialog") over the open dialogs.
class MessengerLoadedPage final : public QWidget
{
    Q_OBJECT
public:
    MessengerLoadedPage(MessengerBloc &bloc, std::function<void(const MessengerDialog &)> open,
                        QWidget *parent = nullptr);
    void setState(const MessengerLoadedState &state);

    [[nodiscard]] QLabel *countLabel() const { return m_count; }
    [[nodiscard]] CustomButton *takeButton() const { return m_take; }
    [[nodiscard]] QListView *list() const { return m_list; }
    [[nodiscard]] MessengerDialogListModel *model() const { return m_model; }
    [[nodiscard]] QWidget *emptyPage() const { return m_empty; }

private:
    MessengerBloc &m_bloc;
    QLabel *m_count = nullptr;
    CustomButton *m_take = nullptr;
    QListView *m_list = nullptr;
    MessengerDialogListModel *m_model = nullptr;
    QWidget *m_empty = nullptr;
};

// The messenger tab: it makes its own state holder, loads at once, shows the list by state and
// opens a dialog in its chat (the SMS chat for an SMS dialog) over the main page.
class MessengerView final : public QWidget
{
    Q_OBJECT
public:
    explicit MessengerView(MessengerDeps deps, QWidget *parent = nullptr);
    ~MessengerView() override;

    [[nodiscard]] MessengerBloc *bloc() const { return m_bloc.get(); }
    [[nodiscard]] QWidget *page() const { return m_page; }
    // Opens dialog in its chat; the list reloads once the chat is gone.
    void openDialog(const MessengerDialog &dialog);

private:
    void render(const MessengerState &state);
    void setPage(QWidget *page);
    QWidget *noNexaIdPage(qint64 projectId);

    MessengerDeps m_deps;
    std::unique_ptr<MessengerBloc> m_bloc;
    std::optional<MessengerState> m_built;
    QPointer<QWidget> m_page;
};
