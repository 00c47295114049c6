/*
 * Drives MessengerAPIRepository through a real ApiClient against the sandbox and checks both
 * directions: what reaches the service, and how its answers become values or errors. SetUp stores
 * a signed-in user, whose messenger id the repository adds to requests by itself. Dialogs come
 * from the sandbox's demo data or from a simulated client; control requests given straight to the
 * sandbox messenger change its state without passing through the repository. Failures are told
 * apart by type: ErrorResponse carries the service's text, ApiException an answer that can't be
 * read, AppError a call refused for want of a messenger id.
 */
#include "api_exception.h"
#include "error_response.h"
#include "logging/app_error.h"
#include "memory_local_storage.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "printers.h"
#include "sandbox.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "sandbox_messenger.h"
#include "seeded_user.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// The messaging requests of the signed-in manager (mgr-77 on account 4242) against the real
// sandbox and its dialog store.
class MessengerRepositoryTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        storage = std::make_shared<MemoryLocalStorage>();
        users = std::make_shared<UserDataProvider>(storage);
        users->setUser(seededUser(sandbox->api()));
        // The repository owns its provider and client but shares users, so a test can replace the
        // signed-in user after construction.
        repository = std::make_unique<MessengerAPIRepository>(
            users, std::make_unique<MessengerAPIDataProvider>(std::make_unique<ApiClient>()));
    }
    // Gives the params of the latest request for the method as the sandbox received them, or JSON
    // null when there was none, so a comparison fails instead of reading an empty list.
    Json lastParams(const char *method)
    {
        const auto received = sandbox->api().requestsFor(QString::fromLatin1(method));
        if (received.isEmpty())
            return nullptr;
        return Json::parse(received.last().body.toStdString())["params"];
    }
    // The simulated client writes; answers the dialog id.
    QString clientWrites(const QString &text, const QString &dialogId = {})
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/control/messenger/client");
        Json body{{"text", text.toStdString()}};
        // Without an id the key is left out altogether, and the id in the answer tells the test
        // which dialog the text went to; with an id the text joins that dialog.
        if (!dialogId.isEmpty())
            body["dialogId"] = dialogId.toStdString();
        request.body = QByteArray::fromStdString(body.dump());
        const auto response = sandbox->messenger().handle(request);
        // A missing dialogId in the answer becomes an empty string, which the caller can assert
        // on, rather than an exception.
        return QString::fromStdString(
            Json::parse(response.body.toStdString()).value("dialogId", std::string()));
    }
    // Sets the sandbox up to refuse the named method with the given message.
    void fail(const char *method, const char *message)
    {
        SandboxHttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/control/messenger/fail");
        // Two inner pairs that each start with a string make nlohmann build an object here, not an
        // array of arrays.
        request.body = QByteArray::fromStdString(
            Json{{"method", method}, {"message", message}}.dump());
        sandbox->messenger().handle(request);
    }
    // Needs a non-null pointer, as std::rethrow_exception demands. It is called inside the message
    // of an ASSERT_TRUE, which is evaluated only when that assertion has failed.
    QString errorText(const std::exception_ptr &error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const AppError &e) {
            return e.toString();
        } catch (...) {
            return QStringLiteral("?");
        }
    }

    std::shared_ptr<MemoryLocalStorage> storage;
    std::shared_ptr<UserDataProvider> users;
    std::unique_ptr<MessengerAPIRepository> repository;
};

TEST_F(MessengerRepositoryTest, OpenDialogsComeInReverseOrderAndTakingMovesOneFromTheQueue)
{
    sandbox->messenger().seedDemo();
    const auto opened = runTask(repository->getOpenedDialogsByManager());
    ASSERT_TRUE(opened.value);
    // The service lists Olena, Max, the SMS number: the client shows the newest first.
    ASSERT_EQ(opened.value->size(), 3);
    // Three dialogs in reverse: the SMS number, listed last by the service, is at index 0, and
    // Olena, listed first, is at index 2.
    EXPECT_EQ(opened.value->at(0).userName, u"380501112233");
    EXPECT_TRUE(opened.value->at(0).isSmsMessengerDialog());
    EXPECT_EQ(opened.value->at(2).fio, u"Olena Koval");
    EXPECT_EQ(opened.value->at(2).direction, MessengerDialogChatMessageDirection::fromClient);

    // The demo data holds one free dialog. Taking it brings the count from 1 to 0 and puts its id
    // at the head of the opened list, as the newest.
    EXPECT_EQ(runTask(repository->getDialogsWithoutManager()).value, 1);
    const auto taken = runTask(repository->assignFreeDialogToManager());
    ASSERT_TRUE(taken.value) << errorText(taken.error).toStdString();
    EXPECT_EQ(runTask(repository->getDialogsWithoutManager()).value, 0);
    const auto after = runTask(repository->getOpenedDialogsByManager());
    ASSERT_TRUE(after.value);
    EXPECT_EQ(after.value->first().id, *taken.value);
    // No free dialog left: the service's own text.
    const auto none = runTask(repository->assignFreeDialogToManager());
    // The task fails with an ErrorResponse instead of giving an empty value, so the caller can
    // show the message.
    ASSERT_NE(none.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(none.errorAs<ErrorResponse>()->message(), u"No free dialogs");
}

TEST_F(MessengerRepositoryTest, IdsGoOutAsTextAndProjectAndStaffAsNumbers)
{
    sandbox->messenger().seedDemo();
    const auto dialogs = *runTask(repository->getOpenedDialogsByManager()).value;
    const QString id = dialogs.last().id;
    ASSERT_TRUE(runTask(repository->getOpenedDialog(id)).value);
    // The whole object is compared, which also proves that no extra key is sent. The caller gives
    // only the dialog id; managerId comes from the stored user and showHistoryButton from the
    // repository's side.
    EXPECT_EQ(lastParams("getOpennedDialog"),
              Json::parse(R"({"managerId":"mgr-77","dialogId":")" + id.toStdString()
                          + R"(","showHistoryButton":true})"));
    ASSERT_TRUE(runTask(repository->fillUpMessengerData(dialogs.last(), QStringLiteral("380671234567"))).value);
    const Json fill = lastParams("fillUpMessengerData");
    // These two must be JSON integers, while manager, dialog and client ids travel as strings; a
    // quoted number would fail here.
    EXPECT_TRUE(fill["projectId"].is_number_integer());
    EXPECT_TRUE(fill["staffId"].is_number_integer());
    EXPECT_EQ(fill["type"], "messenger");
    // The clientId of this request is filled from the dialog's googleClientId.
    EXPECT_EQ(fill["clientId"], dialogs.last().googleClientId.toStdString());
    // The raw body is parsed because the check concerns the envelope around params: this request
    // goes out without a jsonrpc member.
    const auto received = sandbox->api().requestsFor(QStringLiteral("fillUpMessengerData"));
    EXPECT_FALSE(Json::parse(received.last().body.toStdString()).contains("jsonrpc"));

    EXPECT_EQ(runTask(repository->transferDialog(id, QStringLiteral("Please help"), 4242,
                                                  QStringLiteral("mgr-78")))
                  .value,
              true);
    // The caller names only the receiving manager; fromManagerId is taken from the signed-in user.
    EXPECT_EQ(lastParams("transferDialog"),
              Json::parse(R"({"projectId":4242,"dialogId":")" + id.toStdString()
                          + R"(","fromManagerId":"mgr-77","toManagerId":"mgr-78","message":"Please help"})"));
    const auto numbers = runTask(repository->getNumbersForSms(4242));
    ASSERT_TRUE(numbers.value);
    // As with the transfer, the caller passes just the project and the manager id is added.
    EXPECT_EQ(lastParams("getNumbersForSms"), Json::parse(R"({"projectId":4242,"managerId":"mgr-77"})"));
    ASSERT_EQ(numbers.value->size(), 1);
    EXPECT_EQ(numbers.value->first().number, u"380441234567");
}

TEST_F(MessengerRepositoryTest, ClientMessageAndReplyRoundTripThroughTheStore)
{
    // No dialog id is passed, so the client's text opens a new dialog, which stays in the free
    // queue until a manager takes it. That is why the assignment comes before the reply.
    const QString id = clientWrites(QStringLiteral("Is the shop open?"));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(runTask(repository->assignFreeDialogToManager()).value);
    EXPECT_EQ(runTask(repository->sendMessage(id, QStringLiteral("Yes, until six"))).value, true);
    EXPECT_EQ(lastParams("sendMessage")["msg"], "Yes, until six");
    clientWrites(QStringLiteral("Thanks"), id);
    const auto chat = runTask(repository->getOpenedDialog(id));
    ASSERT_TRUE(chat.value);
    // Three messages in order of writing: the client's question at 0, the manager's reply at 1,
    // the client's thanks at 2.
    ASSERT_EQ(chat.value->messages.size(), 3);
    EXPECT_TRUE(chat.value->messages[1].isFromManager());
    EXPECT_EQ(chat.value->messages[2].text, u"Thanks");
    EXPECT_TRUE(runTask(repository->closeDialog(id)).value.value_or(false));
    // A closed dialog can no longer be read as an opened one: the same id that worked above now
    // gives the service's error.
    EXPECT_NE(runTask(repository->getOpenedDialog(id)).errorAs<ErrorResponse>(), nullptr);
}

TEST_F(MessengerRepositoryTest, HistoryEndsWithNoneButTheSameTextFailsElsewhere)
{
    sandbox->messenger().seedDemo();
    const auto dialogs = *runTask(repository->getOpenedDialogsByManager()).value;
    // Olena is listed first by the service, so in the reversed list she is last.
    const MessengerDialog olena = dialogs.last();
    const auto chat = *runTask(repository->getOpenedDialog(olena.id)).value;
    EXPECT_TRUE(chat.showHistoryButton);
    // History is walked backwards one dialog at a time: the id of the chat on screen fetches the
    // one before it, and that one's id is the key for the next step.
    const auto first = runTask(repository->getOpenedDialogHistory(chat.clientId, chat.id));
    ASSERT_TRUE(first.value);
    ASSERT_TRUE(first.value->has_value());
    EXPECT_EQ((*first.value)->messages.first().text, u"Do you deliver to Lviv?");
    // The value is an optional inside an optional. The outer one says that the task succeeded; the
    // empty inner one says that no older dialog is left, which is the normal end and not an error.
    const auto end = runTask(repository->getOpenedDialogHistory(chat.clientId, (*first.value)->id));
    ASSERT_TRUE(end.value) << errorText(end.error).toStdString();
    EXPECT_FALSE(end.value->has_value());

    // Only the history call may turn this text into an empty result. On closeDialog it has to stay
    // an error, or a failed close would look like a success.
    fail("closeDialog", "Closed dialog not found");
    const auto closed = runTask(repository->closeDialog(olena.id));
    ASSERT_NE(closed.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(closed.errorAs<ErrorResponse>()->toString(), u"Closed dialog not found");
}

TEST_F(MessengerRepositoryTest, TransferFailureKeepsTheServiceText)
{
    sandbox->messenger().seedDemo();
    const QString id = runTask(repository->getOpenedDialogsByManager()).value->first().id;
    // The sandbox knows no manager called nobody, so it refuses, and its wording must reach the
    // caller unchanged.
    const auto refused = runTask(repository->transferDialog(id, QStringLiteral("x"), 4242,
                                                             QStringLiteral("nobody")));
    ASSERT_NE(refused.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(refused.errorAs<ErrorResponse>()->toString(), u"Manager not found");
}

TEST_F(MessengerRepositoryTest, OnlyEnabledSmsIntegrationsAreKept)
{
    SandboxHttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/control/messenger/integrations");
    // One entry of five passes. Telegram is enabled but not an SMS service, turbosms is disabled,
    // TURBOSMS fails because names are matched by exact case, and viber's isEnabled is text
    // instead of a boolean. That malformed entry must not make the whole list fail.
    request.body = R"({"list":[{"integrationName":"telegram","isEnabled":true,"botName":"b"},
        {"integrationName":"turbosms","isEnabled":false,"botName":"T"},
        {"integrationName":"TURBOSMS","isEnabled":true,"botName":"U"},
        {"integrationName":"viber","isEnabled":"yes"},
        {"integrationName":"didww","isEnabled":true,"botName":"D"}]})";
    sandbox->messenger().handle(request);
    const auto kept = runTask(repository->getActiveSMSIntegrations(4242));
    ASSERT_TRUE(kept.value) << errorText(kept.error).toStdString();
    ASSERT_EQ(kept.value->size(), 1);
    EXPECT_EQ(kept.value->first().integrationName, u"didww");
    EXPECT_EQ(lastParams("getActiveIntegrations"), Json::parse(R"({"projectId":4242})"));
}

TEST_F(MessengerRepositoryTest, WrongShapesFailAsUnableToProcess)
{
    // The count arrives as the string "3". It is not converted: the task fails with the
    // UnableToProcess kind of ApiException.
    sandbox->api().setAnswer(QStringLiteral("getDialogsWithOutManager"),
                             Json::parse(R"({"id":"999","jsonrpc":"2.0","result":"3"})"));
    const auto count = runTask(repository->getDialogsWithoutManager());
    ASSERT_NE(count.errorAs<ApiException>(), nullptr);
    EXPECT_EQ(count.errorAs<ApiException>()->typeName(), u"UnableToProcess");
    // Here the result is an object, as expected, and the misfit lies in its fields; the dialog is
    // rejected as a whole rather than returned half filled.
    sandbox->api().setAnswer(QStringLiteral("getOpennedDialog"),
                             Json::parse(R"({"id":"999","jsonrpc":"2.0","result":{"dialog_id":"d1",
        "messages":[],"client":"c","clientId":"k","fio":"","phone":"","contactId":"12",
        "showHistoryButton":true}})"));
    EXPECT_NE(runTask(repository->getOpenedDialog(QStringLiteral("d1"))).errorAs<ApiException>(),
              nullptr);
}

TEST_F(MessengerRepositoryTest, NoRequestLeavesWithoutAMessengerId)
{
    // Stores a copy of the seeded user without its messenger id over the one from SetUp.
    User user = seededUser(sandbox->api());
    user.nexaId.reset();
    users->setUser(user);
    // Emptied so that the final check counts just the requests caused by the calls below.
    sandbox->api().clearRequests();
    const auto count = runTask(repository->getDialogsWithoutManager());
    ASSERT_NE(count.errorAs<AppError>(), nullptr);
    // AppError alone would not show where the call stopped; excluding ApiException tells this
    // refusal from an unreadable service answer.
    EXPECT_EQ(count.errorAs<ApiException>(), nullptr);
    EXPECT_NE(runTask(repository->sendMessage(QStringLiteral("d1"), QStringLiteral("x")))
                  .errorAs<AppError>(),
              nullptr);
    EXPECT_NE(runTask(repository->initiateSmsDialog(4242, QStringLiteral("1"), QStringLiteral("2"),
                                                    QStringLiteral("x"), QStringLiteral("didww")))
                  .errorAs<AppError>(),
              nullptr);
    EXPECT_TRUE(sandbox->api().requests().isEmpty());
}

TEST_F(MessengerRepositoryTest, SmsDialogStartsFromAKnownSenderOnly)
{
    // The sender 380000000000 is not among the account's SMS numbers, so the service refuses. The
    // second attempt uses 380441234567, the number that getNumbersForSms lists for 4242.
    const auto unknown = runTask(repository->initiateSmsDialog(
        4242, QStringLiteral("380000000000"), QStringLiteral("380501112233"),
        QStringLiteral("Hi"), QStringLiteral("didww")));
    ASSERT_NE(unknown.errorAs<ErrorResponse>(), nullptr);
    EXPECT_EQ(unknown.errorAs<ErrorResponse>()->message(),
              u"This number does not exist or does not support sms");
    const auto started = runTask(repository->initiateSmsDialog(
        4242, QStringLiteral("380441234567"), QStringLiteral("380501112233"),
        QStringLiteral("Hi"), QStringLiteral("didww")));
    ASSERT_TRUE(started.value) << errorText(started.error).toStdString();
    const auto chat = runTask(repository->getOpenedDialog(*started.value));
    ASSERT_TRUE(chat.value);
    // The new dialog keeps both ends apart: phone is the recipient and smsNumber the sender, in
    // the reverse of the argument order above.
    EXPECT_EQ(chat.value->phone, u"380501112233");
    EXPECT_EQ(chat.value->smsNumber, u"380441234567");
    EXPECT_EQ(chat.value->messages.first().text, u"Hi");
}

} // namespace
