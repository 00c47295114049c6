#include "call/call_lead.h"

#include <QEvent>
#include <QWidget>

namespace {

class CallApproachWatcher final : public QObject
{
public:
    CallApproachWatcher(QWidget *starter, std::function<void()> callIsNear)
        : QObject(starter)
        , m_callIsNear(std::move(callIsNear))
    {
        starter->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::FocusIn:
            // A disabled button starts nothing.
            if (static_cast<QWidget *>(parent())->isEnabled())
                m_callIsNear();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_callIsNear;
};

} // namespace

void readyCallOnApproach(QWidget *starter, std::function<void()> callIsNear)
{
    if (starter && callIsNear)
        new CallApproachWatcher(starter, std::move(callIsNear));
}
