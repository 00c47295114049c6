/*
 * Ties a state holder to the connectivity watcher through one listener with an online and an
 * offline callback. Adding and removing it is part of the base class's creation and closing steps.
 * Derived classes override the two hooks to react, for instance by loading again.
 */
#pragma once

#include "base/abstract_listeners_bloc.h"
#include "net/app_internet_connection_checker.h"

#include <QPointer>

// A state holder with the two connectivity hooks, registered with the connectivity watcher.
template <typename Event, typename State>
class AbstractInternetBloc : public AbstractListenersBloc<Event, State>
{
public:
    void addListeners() override
    {
        AbstractListenersBloc<Event, State>::addListeners();
        // One listener serves the object's whole life, so removal passes the pointer that was
        // added.
        if (!m_internetListener) {
            // The watcher may outlive this object: the callbacks hold a guarded pointer.
            QPointer<AbstractInternetBloc> self(this);
            m_internetListener = std::make_shared<InternetConnectionListener>();
            m_internetListener->onOnline = [self] {
                if (self && !self->isClosed())
                    self->onInternetOnline();
            };
            m_internetListener->onOffline = [self] {
                if (self && !self->isClosed())
                    self->onInternetOffline();
            };
        }
        appInternetChecker->addListener(m_internetListener);
    }

    void removeListeners() override
    {
        AbstractListenersBloc<Event, State>::removeListeners();
        appInternetChecker->removeListener(m_internetListener);
    }

    virtual void onInternetOnline() { appLogs->d(this->className() + u":onInternetOnline"); }
    virtual void onInternetOffline() { appLogs->d(this->className() + u":onInternetOffline"); }

protected:
    using AbstractListenersBloc<Event, State>::AbstractListenersBloc;
    ~AbstractInternetBloc() override
    {
        // Covers destruction without a close. The exists() test comes before the access because
        // the watcher is a global that may be destroyed earlier.
        if (m_internetListener && !this->isClosed() && appInternetChecker.exists())
            appInternetChecker->removeListener(m_internetListener);
    }

private:
    std::shared_ptr<InternetConnectionListener> m_internetListener;
};
