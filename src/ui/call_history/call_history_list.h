#pragma once

#include "call_history/call_history.h"
#include "call_history/call_history_hooks.h"
#include "user/user.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class CallHistoryBloc;
class ElidedLabel;
class QLabel;
class QToolButton;
class QVBoxLayout;
class VoIPBloc;

// What one entry of a history list shows.
struct CallHistoryRowModel
{
    QString callType;    // incoming, outgoing, callback, internal
    QString disposition; // the tooltip of the icon, translated
    QString firstLine;
    QString secondLine; // empty: no second line
    bool red = false;
    QString lowerLeft;
    QString lowerLeftToolTip; // empty: none
    QString time;
    QString callNumber; // what the call button dials
    QString clientId;
    QString clientName;
    std::optional<qint64> contactId;
    QString clearedNumber; // what the action row works on

    static CallHistoryRowModel of(const MyCall &call);
    static CallHistoryRowModel of(const MissedCall &call);
};

// One expandable entry: the call-type icon, one or two lines, the duration or scheme and the time
// below, and the call button; opened, the action row under it.
class CallHistoryRow final : public QWidget
{
    Q_OBJECT
public:
    // user: the signed-in user, whose account decides the actions of the row.
    CallHistoryRow(CallHistoryRowModel model, const User &user, VoIPBloc *voIPBloc,
                   const CallHistoryHooks &hooks, QWidget *parent = nullptr);

    [[nodiscard]] const CallHistoryRowModel &model() const { return m_model; }
    [[nodiscard]] bool isExpanded() const { return m_actions != nullptr; }
    void setExpanded(bool expanded);
    [[nodiscard]] QToolButton *callButton() const { return m_call; }

Q_SIGNALS:
    // The header was tapped.
    void toggled();
    // The call button was pressed (before the call is placed).
    void callPressed();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeCall();

    CallHistoryRowModel m_model;
    User m_user;
    QPointer<VoIPBloc> m_voIPBloc;
    CallHistoryHooks m_hooks;
    QVBoxLayout *m_column = nullptr;
    QToolButton *m_call = nullptr;
    QWidget *m_actions = nullptr;
};

// The rows of one list in order, separated by dividers; at most one is open.
class CallHistoryList : public QWidget
{
    Q_OBJECT
public:
    CallHistoryList(const std::vector<CallHistoryRowModel> &rows, const User &user,
                    VoIPBloc *voIPBloc, const CallHistoryHooks &hooks, QWidget *parent = nullptr);

    [[nodiscard]] const std::vector<CallHistoryRow *> &rows() const { return m_rows; }
    // The open row's position; none when all are closed.
    [[nodiscard]] std::optional<int> openRow() const;

private:
    void toggle(int index);
    void collapseAll();

    std::vector<CallHistoryRow *> m_rows;
};

// The user's own calls.
class MyCallsWidget final : public CallHistoryList
{
    Q_OBJECT
public:
    MyCallsWidget(const QList<MyCall> &calls, const User &user, VoIPBloc *voIPBloc,
                  const CallHistoryHooks &hooks, QWidget *parent = nullptr);
};

// The missed calls that still need attention.
class MissedCallsWidget final : public CallHistoryList
{
    Q_OBJECT
public:
    MissedCallsWidget(const QList<MissedCall> &calls, const User &user, VoIPBloc *voIPBloc,
                      const CallHistoryHooks &hooks, QWidget *parent = nullptr);
};

// A tooltip that shows text as it stands, whatever it contains.
QString plainToolTip(const QString &text);
