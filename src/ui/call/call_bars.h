#pragma once

#include "call/bottom_sheet.h"
#include "call/call_context.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

// Which of the four 60 px slots of the waiting-call list bar show for a state.
struct WaitingBarSlots
{
    bool activeBar = false;  // the active-call bar
    bool callingBar = false; // the ringing or dialing bar
    bool countBar = false;   // the count of waiting calls (opens the all-calls sheet)
    bool heldRow = false;    // the row of the one held call
    bool operator==(const WaitingBarSlots &) const = default;
};
[[nodiscard]] WaitingBarSlots waitingBarSlots(const VoIPState &state, bool showActiveCallBar);
// The height the call screen reserves for the waiting-call list bar.
[[nodiscard]] int getCallWaitingCallListCallBarViewHeight(const VoIPState &state,
                                                          bool showActiveCallBar);

// The green bar of the talking active call: name, running duration, "Spy call" for a listen-in
// call, and the red put-down button. A tap opens the call screen when nothing lies over the main
// page.
class CoreCallBarView final : public QWidget
{
    Q_OBJECT

public:
    CoreCallBarView(CallContext context, const TelephonyData &data, QWidget *parent = nullptr);

    static constexpr int height = 60;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    CallContext m_context;
};

// The bar of the first call being set up: blue with pick-up for a call ringing in, green for a
// call being dialled; name, "Incoming call" or "Calling" with the time since it was set up, and
// the red put-down button.
class CoreCallingCallBarView final : public QWidget
{
    Q_OBJECT

public:
    explicit CoreCallingCallBarView(CallContext context, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void pickUp();
    CallContext m_context;
    QString m_id;
    QString m_number;
};

class CoreWaitingCallListCallBarView;

// One call of the waiting list: held (pale yellow, with its duration and a transfer control),
// ringing in (blue, with pick-up) or other (green); always a put-down button.
class CallRow final : public QWidget
{
    Q_OBJECT

public:
    CallRow(CallContext context, const std::shared_ptr<ExtendedCall> &call,
            CoreWaitingCallListCallBarView *owner, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void pickUp();
    void putDown();
    void transfer();
    void closeSheet();

    CallContext m_context;
    QString m_id;
    QString m_number;
    QPointer<CoreWaitingCallListCallBarView> m_owner;
};

// The strip of call bars above the page (main page) or under the title (call screen): up to
// four 60 px slots, rebuilt at every state of the call state machine. It opens the all-calls
// sheet and refreshes it once a second while it is open.
class CoreWaitingCallListCallBarView final : public QWidget
{
    Q_OBJECT

public:
    CoreWaitingCallListCallBarView(CallContext context, bool showActiveCallBar,
                                   QWidget *parent = nullptr);
    ~CoreWaitingCallListCallBarView() override;

    void setShowActiveCallBar(bool show);
    [[nodiscard]] bool showActiveCallBar() const { return m_showActiveCallBar; }
    [[nodiscard]] WaitingBarSlots shownSlots() const { return m_slots; }

    // The all-calls sheet.
    void callsListSlide();
    [[nodiscard]] bool isCallsSheetOpen() const { return m_isCallsSheetOpen; }
    [[nodiscard]] BottomSheet *callsSheet() const { return m_sheet; }
    [[nodiscard]] bool isSheetTimerRunning() const { return m_sheetTimer != nullptr; }
    // Closes the sheet this bar opened (when it is the top route).
    void closeCallsSheet();

    static constexpr int slotHeight = 60;

private:
    void rebuild();
    void rebuildSheet();
    void sheetClosed();

    CallContext m_context;
    bool m_showActiveCallBar;
    bool m_isCallsSheetOpen = false;
    WaitingBarSlots m_slots;
    QVBoxLayout *m_column = nullptr;
    QPointer<BottomSheet> m_sheet;
    QPointer<QWidget> m_sheetRows;
    std::unique_ptr<QTimer> m_sheetTimer;
};
