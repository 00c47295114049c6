#pragma once

#include "messenger/messenger_bloc.h"

#include <QPointer>
#include <functional>

class QWidget;

class EventsRepository;
class MessengerAPIRepository;
class UserRepository;
class VoIPBloc;

// What the messenger pages are made from over the signed-in period. Each reference must outlive
// the pages; voip may be null (no calls from the chats then).
struct MessengerDeps
{
    UserRepository *users = nullptr;
    MessengerAPIRepository *repository = nullptr;
    EventsRepository *events = nullptr;
    QPointer<VoIPBloc> voip;
    MessengerCoreLink core;
    // Places a call to the cleaned number and opens the call screen over context; refuses (and
    // tells why) when the line holds the most calls it may. Empty: no calls from the chats.
    std::function<void(QWidget *context, const QString &number)> call;
};
