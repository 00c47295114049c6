#pragma once

#include <QObject>
#include <QString>

// The QObject half of every state holder (moc cannot handle the template).
class BlocBase : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] bool isClosed() const { return m_closed; }
    [[nodiscard]] int runningHandlers() const { return m_running; }
    // The running object's class name ("CoreBloc"), for log lines.
    [[nodiscard]] QString className() const;

    // Second phase of creation, run by createBloc() once the most derived constructor is done.
    virtual void init() {}

Q_SIGNALS:
    // The state changed (after the equality check); read state() in the slot.
    void changed();
    // Nothing queued and nothing running.
    void idle();

protected:
    bool m_closed = false;
    int m_running = 0;
};

// Constructs a state holder and runs its second creation phase, which may call virtual members.
template <typename T, typename... Args>
std::unique_ptr<T> createBloc(Args &&...args)
{
    auto bloc = std::make_unique<T>(std::forward<Args>(args)...);
    bloc->init();
    return bloc;
}
