/*
 * Builds a signed-in messenger environment on the sandbox for tests of state holders. SetUp stores
 * a seeded user and creates the repositories around one shared user provider. The helpers play the
 * other side: control() calls the sandbox's messenger handler directly, and clientWrites(), fail()
 * and replies() are built on it. settle() runs the event loop until the holders are idle. TearDown
 * closes the holders first, then the event channels they use.
 */
#pragma once

#include "memory_local_storage.h"
#include "api_data_providers/kmo_api_data_provider.h"
#include "api_data_providers/messenger_api_data_provider.h"
#include "await_sync.h"
#include "base/bloc_base.h"
#include "events_repository/events_repository.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "net/app_internet_connection_checker.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "sandbox_events.h"
#include "sandbox_fixture.h"
#include "sandbox_messenger.h"
#include "seeded_user.h"
#include "user_repository/user_repository.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// The signed-in manager (mgr-77 on account 4242) with the messaging repository and both event
// channels on the real sandbox. Derived fixtures make their state holder and list it in
// blocs() so settle() waits for it.
class MessengerFixture : public SandboxTest
{
protected:
    using Json = nlohmann::ordered_json;

    void SetUp() override
    {
        SandboxTest::SetUp();
        // Cleared here and again in TearDown, so that no checker carries over from one test to the
        // next.
        appInternetChecker.reset();
        storage = std::make_shared<MemoryLocalStorage>();
        // All repositories share this provider, so a test that calls setUser() changes what each
        // of them sees.
        users = std::make_shared<UserDataProvider>(storage);
        users->setUser(seededUser(sandbox->api()));
        userRepository = std::make_unique<UserRepository>(
            users, std::make_unique<KMOAPIDataProvider>(std::make_unique<ApiClient>()));
        events = std::make_unique<EventsRepository>(users);
        repository = std::make_unique<MessengerAPIRepository>(
            users, std::make_unique<MessengerAPIDataProvider>(std::make_unique<ApiClient>()));
    }
    void TearDown() override
    {
        // The order matters: the holders were given a reference to events, so they must be closed
        // before it is destroyed and reset.
        closeBlocs();
        awaitSync(events->destroy(), 5000);
        events.reset();
        appInternetChecker.reset();
        SandboxTest::TearDown();
    }
    virtual QList<BlocBase *> blocs() const = 0;
    virtual void closeBlocs() = 0;

    // One idle moment is not enough, since a finished handler can queue more work. Each of the
    // three rounds processes events 20 times and then waits up to 10 seconds for the running
    // handlers to reach zero; a timeout fails the test but does not stop it.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    for (BlocBase *b : blocs())
                        if (b && b->runningHandlers() != 0)
                            return false;
                    return true;
                },
                10000));
        }
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    void connectChannels()
    {
        awaitSync(events->connect(), 5000);
        // The account and the manager each have a channel, and both must be open. A failed ASSERT
        // here leaves this helper only, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return sandbox->events().openCount(QStringLiteral("4242")) == 1
                       && sandbox->events().openCount(QStringLiteral("mgr-77")) == 1;
            },
            10000));
    }
    // An empty action becomes a GET that reads the store; any other is a POST. A reply that is not
    // JSON gives a discarded value instead of an exception.
    Json control(const QString &action, const Json &body = Json::object())
    {
        SandboxHttpRequest request;
        request.method = action.isEmpty() ? "GET" : "POST";
        request.path = QStringLiteral("/control/messenger") + action;
        request.body = QByteArray::fromStdString(body.dump());
        const auto response = sandbox->messenger().handle(request);
        return Json::parse(response.body.toStdString(), nullptr, false);
    }
    // The simulated client writes (into dialogId, or a new dialog in the queue).
    QString clientWrites(const QString &text, const QString &dialogId = {})
    {
        // Without a dialogId the key is left out, which starts a new dialog. The result is the id
        // from the reply, or an empty string if it has none.
        Json body{{"text", text.toStdString()}};
        if (!dialogId.isEmpty())
            body["dialogId"] = dialogId.toStdString();
        return QString::fromStdString(control(QStringLiteral("/client"), body)
                                          .value("dialogId", std::string()));
    }
    // The next calls of this method are refused with the message, as many as times says; after
    // that it works again.
    void fail(const char *method, const char *message, int times = 1)
    {
        control(QStringLiteral("/fail"),
                Json{{"method", method}, {"message", message}, {"times", times}});
    }
    // Requests made during SetUp count too, so compare with a number taken earlier or allow for
    // them.
    int requestsOf(const char *method) const
    {
        return int(sandbox->api().requestsFor(QString::fromLatin1(method)).size());
    }
    // The text replies the managers sent, in order.
    QStringList replies()
    {
        QStringList out;
        const Json store = control(QString());
        for (const Json &r : store["replies"])
            out << QString::fromStdString(r["text"].get<std::string>());
        return out;
    }

    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::unique_ptr<UserRepository> userRepository;
    std::unique_ptr<EventsRepository> events;
    std::unique_ptr<MessengerAPIRepository> repository;
};
