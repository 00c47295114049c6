/*
 * Reads messenger dialogs and chats from JSON and checks message times, phone request texts and
 * the wording of SMS failures. Two helpers build valid JSON, which the tests change in one place
 * to see a different result or a failed read. Failure texts are looked up in a table by exact
 * match, and the one test that changes the process's time zone clears its setting before it ends.
 */
#include "logging/app_error.h"
#include "messenger/messenger_dialog.h"
#include "messenger/messenger_dialog_chat.h"
#include "messenger/messenger_history_dialog_chat.h"
#include "messenger/messenger_request_phone_number_options.h"
#include "messenger/translatable_error.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

Json dialogJson()
{
    return Json::parse(R"({"id":"d-101","external_chat_id":"tg-1","userName":"olena_k",
        "integrationName":"telegram","googleClientId":"GA1.2.111","fio":"","phone":"",
        "lastMessage":"","direction":"0"})");
}

// Holds one message with a numeric id, one system message and one with neither id nor text, so a
// single read covers conversion, filtering and defaults.
Json chatJson()
{
    return Json::parse(R"({"dialog_id":"d-1","messages":[
        {"id":42,"text":"a","system":false,"timestamp":{"date":"2024-06-10 09:15:00.000000","timezone_type":3,"timezone":"UTC"},"direction":1},
        {"id":"s","text":"joined","system":true,"timestamp":{"date":"2024-06-10 09:15:00.000000","timezone_type":3,"timezone":"UTC"}},
        {"text":"","system":false,"timestamp":{"date":"2024-06-10 09:16:00.000000","timezone_type":3,"timezone":"UTC"},"direction":0}],
        "client":"Olena","clientId":"k","fio":"","phone":"","smsNumber":null,"showHistoryButton":true,"contactId":12})");
}

TEST(MessengerModels, DialogDefaultsAndDirection)
{
    const MessengerDialog d = MessengerDialog::fromJson(dialogJson());
    // An empty last message is replaced by this notice when the dialog is read.
    EXPECT_EQ(d.lastMessage, u"This is not text message");
    // Here the direction arrives as the text "0"; chat messages carry it as a number, and 0 means
    // from the manager in both.
    EXPECT_EQ(d.direction, MessengerDialogChatMessageDirection::fromManager);
    EXPECT_FALSE(d.isSmsMessengerDialog());
    Json sms = dialogJson();
    sms["integrationName"] = "turbosms";
    EXPECT_TRUE(MessengerDialog::fromJson(sms).isSmsMessengerDialog());
    // The integration name is compared with its case, so capitals make it a different integration.
    sms["integrationName"] = "TURBOSMS";
    EXPECT_FALSE(MessengerDialog::fromJson(sms).isSmsMessengerDialog());
}

TEST(MessengerModels, ChatDropsSystemMessagesAndReadsDefaults)
{
    const MessengerDialogChat chat = MessengerDialogChat::fromJson(chatJson());
    // Three messages come in and the system one is dropped, so index 1 below is the third message
    // of the JSON.
    ASSERT_EQ(chat.messages.size(), 2);
    EXPECT_EQ(chat.messages[0].id, u"42");
    // A missing id becomes the word null, not an empty text, so it does not identify a message:
    // two messages without an id would get the same one.
    EXPECT_EQ(chat.messages[1].id, u"null");
    EXPECT_EQ(chat.messages[1].text, u"This is not text message");
    EXPECT_TRUE(chat.messages[1].isFromManager());
    EXPECT_TRUE(chat.smsNumber.isEmpty());
}

struct BadChat
{
    const char *name;
    const char *key;
    // Since null stands for removal, the table cannot express a key that is present with a null
    // value.
    Json value; // null: remove the key
};

class MessengerChatRejects : public ::testing::TestWithParam<BadChat>
{};

TEST_P(MessengerChatRejects, TheWholeRead)
{
    Json json = chatJson();
    if (GetParam().value.is_null())
        json.erase(GetParam().key);
    else
        json[GetParam().key] = GetParam().value;
    // Accepts any exception type: what counts is that one bad key yields no half-read chat.
    EXPECT_ANY_THROW(MessengerDialogChat::fromJson(json));
}

// Strictness differs by field: a numeric dialog_id fails the read, although a message's numeric id
// 42 is turned into text. The contact id is the other way round and must be a number.
INSTANTIATE_TEST_SUITE_P(Rows, MessengerChatRejects,
                         ::testing::Values(BadChat{"NoShowHistoryButton", "showHistoryButton", nullptr},
                                           BadChat{"ContactIdAsText", "contactId", "12"},
                                           BadChat{"NumericDialogId", "dialog_id", 7},
                                           BadChat{"MessagesNotAList", "messages", Json::object()}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MessengerModels, ShownTimeIsConvertedAtItsOwnInstant)
{
    // Winter and summer times of Kyiv: the offset of each message's own date counts.
    qputenv("TZ", "Europe/Kyiv");
    // The C library may keep using the old zone until it is told to read TZ again.
    tzset();
    MessengerDialogChatMessageTimestamp winter{QStringLiteral("2024-01-10 09:15:00.000000"), 3,
                                               QStringLiteral("UTC")};
    MessengerDialogChatMessageTimestamp summer{QStringLiteral("2024-07-10 09:15:00.000000"), 3,
                                               QStringLiteral("UTC")};
    // 09:15 UTC is 11:15 at the winter offset of two hours and 12:15 at the summer offset of
    // three. Using the present offset for both would get one of them wrong, depending on the
    // season of the run.
    EXPECT_EQ(winter.toLocal().time(), QTime(11, 15));
    EXPECT_EQ(summer.toLocal().time(), QTime(12, 15));
    MessengerDialogChatMessageTimestamp zoned{QStringLiteral("2024-07-10 09:15:00.000000"), 3,
                                              QStringLiteral("Europe/Warsaw")};
    // Warsaw is two hours ahead of UTC in July, so 09:15 there is 07:15 UTC. Comparing in UTC
    // shows that the message's own zone was used.
    EXPECT_EQ(zoned.toLocal().toUTC().time(), QTime(7, 15));
    const MessengerDialogChatMessageTimestamp bad{QStringLiteral("yesterday"), 3, {}};
    EXPECT_FALSE(bad.toLocal().isValid());
    // Otherwise later tests in the same process would go on in Kyiv time.
    qunsetenv("TZ");
    tzset();
}

TEST(MessengerModels, PhoneRequestTexts)
{
    // Bulgarian is an accepted option that gives the English text, unlike German, which is unknown
    // and throws.
    EXPECT_EQ(RequestPhoneNumberOptions::getMessage(QStringLiteral("Bulgarian")),
              RequestPhoneNumberOptions::getMessage(QStringLiteral("English")));
    try {
        RequestPhoneNumberOptions::getMessage(QStringLiteral("German"));
        // Reached if nothing was thrown. It records a failure and returns, so the handler below
        // does not see it.
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), u"Unknown option: German");
    }
}

struct ErrorRow
{
    const char *name;
    QString failure;
    bool mapped;
    bool link;
};

class SmsErrorTexts : public ::testing::TestWithParam<ErrorRow>
{};

TEST_P(SmsErrorTexts, MapExactly)
{
    const ErrorRow &row = GetParam();
    const TranslatableErrorPtr a = TranslatableError::getErrorByException(row.failure);
    // Asked twice on purpose: comparing the two pointers shows whether the lookup returns one
    // shared entry or makes a new record for each call.
    const TranslatableErrorPtr b = TranslatableError::getErrorByException(row.failure);
    EXPECT_EQ(a->withSupportLink, row.link);
    // Mapped texts are one shared entry; unmapped ones are new records with the text itself.
    EXPECT_EQ(a == b, row.mapped);
    if (!row.mapped)
        EXPECT_EQ(a->text, row.failure);
    else
        EXPECT_NE(a->text, row.failure);
}

// The last two rows differ from known failures by a capital letter and by a full stop, and both
// must stay unmapped. The support link goes with the first eight mapped failures; lack of money,
// an overlong text and unmapped failures come without it.
INSTANTIATE_TEST_SUITE_P(
    Table, SmsErrorTexts,
    ::testing::Values(ErrorRow{"InvalidFrom", QStringLiteral("Invalid from"), true, true},
                      ErrorRow{"InvalidTo", QStringLiteral("Invalid to"), true, true},
                      ErrorRow{"Validation", QStringLiteral("Validation error"), true, true},
                      ErrorRow{"NoSms", QStringLiteral("This number does not exist or does not support sms"), true, true},
                      ErrorRow{"Manager", QStringLiteral("Manager not found"), true, true},
                      ErrorRow{"Authorization", QStringLiteral("Authorization error"), true, true},
                      ErrorRow{"Ip", QStringLiteral("Unauthorized ip"), true, true},
                      ErrorRow{"TooMany", QStringLiteral("Too many messages for this number"), true, true},
                      ErrorRow{"Money", QStringLiteral("Project does not have enough money"), true, false},
                      ErrorRow{"TooLong", QStringLiteral("Text too long"), true, false},
                      ErrorRow{"OtherCase", QStringLiteral("text too long"), false, false},
                      ErrorRow{"FullStop", QStringLiteral("Invalid to."), false, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
