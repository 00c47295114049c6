#pragma once

#include "call/call_context.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class BottomSheet;
class CoreWaitingCallListCallBarView;
class PhoneButton;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class VantrelInfoCRMView;
class VantrelInfoTPXView;

// The call screen for the call in focus: who calls and through which number, status and
// duration, the controls row, the insight pane and, along the bottom, the call actions. It holds
// no call logic: every action is an event to the call state machine, and it renders each state.
// It closes itself when the state machine raises the close flag after the last call, unless the
// application is closing, the device is offline, or a page the user opened lies over it.
class CallView final : public QWidget
{
    Q_OBJECT

public:
    // The only way to open the call screen: push this on the main page's navigator as "CallView".
    static CallView *route(const CallContext &context, const QString &number = {});

    CallView(CallContext context, QString number, QWidget *parent = nullptr);
    ~CallView() override;

    [[nodiscard]] bool isScrolledDown() const { return m_isScrolledDown; }
    [[nodiscard]] CoreWaitingCallListCallBarView *waitingBar() const { return m_waitingBar; }
    [[nodiscard]] QString number() const { return m_number; }

    // The sheets (the tests open them like the buttons do).
    void transferCallModal();
    void newCallModal();
    void dialerModal(QWidget *over);

    // The status colours.
    static QColor getScreenBgColor(const VoIPState &state);
    static QColor getCallerColor(const VoIPState &state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void renderInfo();
    void renderActions();
    void renderControls();
    void renderInsight();
    void maybeClose();
    void back();
    void onScrolled(int position);
    void placeActions();

    CallContext m_context;
    QString m_number;
    bool m_isScrolledDown = false;
    bool m_closing = false;
    std::shared_ptr<ExtendedCall> m_active; // the record the buttons act on (shared, live)

    CoreWaitingCallListCallBarView *m_waitingBar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_centre = nullptr;
    QLabel *m_name = nullptr;
    QToolButton *m_copy = nullptr;
    QLabel *m_organizations = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_duration = nullptr;
    QWidget *m_card = nullptr;
    QLabel *m_direction = nullptr;
    QLabel *m_from = nullptr;
    QLabel *m_to = nullptr;
    QLabel *m_cardIcon = nullptr;
    QString m_cardIconName;
    QWidget *m_controls = nullptr;
    QLabel *m_contactCaption = nullptr;
    QLabel *m_newCallCaption = nullptr;
    QLabel *m_dialerCaption = nullptr;
    QLabel *m_insightHeader = nullptr;
    QWidget *m_insightCrm = nullptr;
    QPointer<VantrelInfoCRMView> m_crmCard;
    QPointer<VantrelInfoTPXView> m_tpxPanel;
    QString m_tpxNumber;
    QWidget *m_insightTpx = nullptr;
    QLabel *m_insightTpxText = nullptr;
    QWidget *m_actions = nullptr;
    QString m_actionsKind;
    bool m_accepted = false; // Pick up was pressed for m_active
};
