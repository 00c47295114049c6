/*
 * Connects a state holder to the server event channels through one listener object full of small
 * forwarding lambdas. An event goes from the repository into a listener slot, through the guard
 * that checks the state holder, and on to the callback of the same name. Registration follows the
 * base class's addListeners() and removeListeners(), so creation and closing drive it; the
 * destructor covers an object that is destroyed without being closed.
 */
#pragma once

#include "base/abstract_internet_bloc.h"
#include "events_repository/events_repository.h"

#include <QPointer>
#include <memory>

// A state holder that also reacts to the server event channels: it registers one EventsListener
// whose slots call its callbacks (each does nothing unless overridden) and removes it when it
// closes. The channels may outlive the state holder, so every slot holds a guarded pointer and
// does nothing once the state holder is gone or closed.
template<typename Event, typename State>
class AbstractEventsBloc : public AbstractInternetBloc<Event, State>
{
public:
    void addListeners() override
    {
        AbstractInternetBloc<Event, State>::addListeners();
        // Built once and kept, because removal has to hand over the same pointer that was
        // registered.
        if (!m_eventsListener)
            m_eventsListener = makeListener();
        m_eventsRepository.addListener(m_eventsListener);
    }

    // Runs from close() before the closed flag is set; the guard in the slots covers the time
    // after that.
    void removeListeners() override
    {
        AbstractInternetBloc<Event, State>::removeListeners();
        m_eventsRepository.removeListener(m_eventsListener);
    }

    void onIncomingCall(const nlohmann::ordered_json &) {}
    virtual void onNewDialogEvent() {}
    virtual void onDialogTakenEvent() {}
    virtual void onDialogClosedEvent() {}
    virtual void onCallEvent(const QString & /*clientId*/, const QString & /*caller*/,
                             const QString & /*to*/)
    {}
    // Here to comes first and from second, while onCallEvent() puts the caller before to; all are
    // strings, so the compiler does not catch a mix-up.
    virtual void onOutBoundCallEvent(const QString & /*to*/, const QString & /*from*/) {}
    virtual void onLiveEvent(const QString & /*clientId*/) {}
    virtual void onCrmData(const QString & /*caller*/, const nlohmann::ordered_json & /*data*/) {}
    virtual void onTransferCall(const QString & /*originClid*/, const QString & /*caller*/) {}
    virtual void onChatMessage(const MessengerWSSDialogChat & /*chat*/) {}
    virtual void onStaffWasRemovedFromPowerDialer(const QString & /*sipname*/) {}
    virtual void onStaffWasAddedToPowerDialer(const QString & /*sipname*/) {}
    virtual void onPowerDialerHasNewNumbers(const QString & /*sipname*/) {}
    virtual void onContactsSyncedMiniCrm() {}

    [[nodiscard]] EventsRepository &eventsRepository() const { return m_eventsRepository; }

protected:
    // Keeps a reference only, so the repository must outlive this object, whose destructor may
    // still use it.
    AbstractEventsBloc(State initial, EventsRepository &eventsRepository)
        : AbstractInternetBloc<Event, State>(std::move(initial))
        , m_eventsRepository(eventsRepository)
    {}
    ~AbstractEventsBloc() override
    {
        // After a close the listener is already removed. Without one it must go here, as the
        // guarded pointer turns null only later, in the QObject destructor.
        if (m_eventsListener && !this->isClosed())
            m_eventsRepository.removeListener(m_eventsListener);
    }

private:
    EventsListenerPtr makeListener()
    {
        const QPointer<AbstractEventsBloc> self(this);
        // Runs f on the state holder while it is alive and open.
        auto guard = [self](auto f) {
            // Takes whatever arguments the slot has, so one wrapper fits slots with different
            // signatures.
            return [self, f](auto &&...args) {
                // Checked on each call, not at registration, since the object can close or die in
                // between.
                if (self && !self->isClosed())
                    f(*self, args...);
            };
        };
        // The slots hold no owning pointer back, so this object and its listener do not keep each
        // other alive.
        auto listener = std::make_shared<EventsListener>();
        listener->onIncomingCall = guard(
            [](AbstractEventsBloc &b, const nlohmann::ordered_json &v) { b.onIncomingCall(v); });
        listener->onNewDialogEvent = guard([](AbstractEventsBloc &b) { b.onNewDialogEvent(); });
        listener->onDialogTakenEvent = guard([](AbstractEventsBloc &b) { b.onDialogTakenEvent(); });
        listener->onDialogClosedEvent
            = guard([](AbstractEventsBloc &b) { b.onDialogClosedEvent(); });
        listener->onCallEvent
            = guard([](AbstractEventsBloc &b, const QString &c, const QString &caller,
                       const QString &to) { b.onCallEvent(c, caller, to); });
        listener->onOutBoundCallEvent
            = guard([](AbstractEventsBloc &b, const QString &to, const QString &from) {
                  b.onOutBoundCallEvent(to, from);
              });
        listener->onLiveEvent
            = guard([](AbstractEventsBloc &b, const QString &c) { b.onLiveEvent(c); });
        listener->onCrmData
            = guard([](AbstractEventsBloc &b, const QString &caller,
                       const nlohmann::ordered_json &d) { b.onCrmData(caller, d); });
        listener->onTransferCall = guard([](AbstractEventsBloc &b, const QString &o,
                                            const QString &c) { b.onTransferCall(o, c); });
        listener->onContactsSyncedMiniCrm
            = guard([](AbstractEventsBloc &b) { b.onContactsSyncedMiniCrm(); });
        listener->onChatMessage
            = guard([](AbstractEventsBloc &b, const MessengerWSSDialogChat &chat) {
                  b.onChatMessage(chat);
              });
        listener->onStaffWasRemovedFromPowerDialer = guard(
            [](AbstractEventsBloc &b, const QString &s) { b.onStaffWasRemovedFromPowerDialer(s); });
        listener->onStaffWasAddedToPowerDialer = guard(
            [](AbstractEventsBloc &b, const QString &s) { b.onStaffWasAddedToPowerDialer(s); });
        listener->onPowerDialerHasNewNumbers = guard(
            [](AbstractEventsBloc &b, const QString &s) { b.onPowerDialerHasNewNumbers(s); });
        // A new callback needs a slot filled here as well as the virtual above; without it the
        // event never reaches the state holder.
        return listener;
    }

    EventsRepository &m_eventsRepository;
    EventsListenerPtr m_eventsListener;
};
