#pragma once

#include "base/bloc.h"

// A state holder that registers its outside listeners when it is created and removes them first
// thing when it closes, so no outside callback reaches it once its close has begun.
template <typename Event, typename State>
class AbstractListenersBloc : public Bloc<Event, State>
{
public:
    void init() override
    {
        appLogs->d(this->className() + u":constructor");
        addListeners();
    }

    virtual void addListeners() { appLogs->d(this->className() + u":addListeners"); }
    virtual void removeListeners() { appLogs->d(this->className() + u":removeListeners"); }

    QCoro::Task<> close() override
    {
        appLogs->d(this->className() + u":close");
        removeListeners();
        return Bloc<Event, State>::close();
    }

protected:
    using Bloc<Event, State>::Bloc;
};
