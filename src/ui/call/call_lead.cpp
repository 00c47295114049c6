/*
 * Watches a widget that starts calls and tells the VoIPBloc that a call is near each time the
 * pointer enters it or it gains the focus while enabled.
 */
#include "call/call_lead.h"

#include "voip/voip_bloc.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class CallApproachWatcher final : public QObject
{
public:
    CallApproachWatcher(QWidget *starter, VoIPBloc *voip)
        : QObject(starter)
        , m_voip(voip)
    {
        starter->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::FocusIn:
            // A disabled button starts nothing.
            if (m_voip && static_cast<QWidget *>(parent())->isEnabled())
                m_voip->callIsNear();
            break;
        default:
            break;
        }
        // The event is only observed and passed on, so the starter still reacts to it as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<VoIPBloc> m_voip;
};

} // namespace

void readyCallOnApproach(QWidget *starter, VoIPBloc *voip)
{
    // The watcher becomes a child of the starter and is deleted with it, so the pointer need not
    // be kept.
    if (starter && voip)
        new CallApproachWatcher(starter, voip);
}
