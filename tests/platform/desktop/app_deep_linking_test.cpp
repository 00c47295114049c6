/*
 * Checks what becomes of a link given to the desktop application: the number read from it and the
 * handlers that get called. A link among the start arguments passes through the number rule and
 * waits as the initial number, while a link delivered later is dispatched by its scheme to the
 * dial, listen-in or OAuth handlers. Journal records what the handlers received and LogCapture
 * what was logged, and most expectations compare one of the two. The objects appLinks and
 * appDeepLinking are shared between tests, so the fixture resets both before and after each one.
 */
#include "desktop/app_deep_linking.h"
#include "desktop/app_links.h"
#include "log_capture.h"
#include "printers.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <optional>

namespace {

// One link and the result of the number rule for it. Without a number the link must be rejected,
// and log then tells for which reason.
struct NumberCase
{
    const char *name;
    const char *link;
    std::optional<const char *> number;
    const char *log; // the last line of the rule, when it answers none
};
// Tests are named by their row.
void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << c.name;
}

class NumberRuleTest : public ::testing::TestWithParam<NumberCase>
{
protected:
    // GoogleTest builds a new fixture object for each row, so the first and last messages belong
    // to the single call the row makes.
    LogCapture logs;
};

TEST_P(NumberRuleTest, TheNumberOfALink)
{
    const NumberCase &c = GetParam();
    // parseLink() answers an empty URL for text it cannot parse, and the rule reports that as
    // "Empty uri". A malformed escape such as %zz therefore ends the same way as no link at all.
    const std::optional<QString> number = AppDeepLinking::tryGetDeepLinkParamFromUri(
        AppLinks::parseLink(QString::fromUtf8(c.link)));
    if (c.number) {
        EXPECT_EQ(number, QString::fromUtf8(*c.number));
    } else {
        EXPECT_EQ(number, std::nullopt);
        // Only rejected rows compare the last message; the empty log text in the accepted rows is
        // not looked at.
        EXPECT_EQ(logs.messages().constLast(), QString::fromUtf8(c.log));
    }
    // The entry message comes first whatever the outcome. constFirst() and constLast() need a
    // non-empty list, so the rule has to log at least this line.
    EXPECT_EQ(logs.messages().constFirst(),
              QStringLiteral("AppDeepLinking:tryGetDeepLinkParamFromUri"));
}

INSTANTIATE_TEST_SUITE_P(
    Links, NumberRuleTest,
    ::testing::Values(
        NumberCase{"PlusBlanksAndBrackets", "tel:+1%20(2)%203-4", "+1234", ""},
        NumberCase{"PlusTooShort", "tel:+1-2", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty value"},
        NumberCase{"PlusFourCharacters", "tel:+380", "+380", ""},
        NumberCase{"PlusThreeCharacters", "tel:+38", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty value"},
        NumberCase{"TwoDigits", "callto:12", "12", ""},
        NumberCase{"OneDigit", "callto:1", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty value"},
        NumberCase{"LoginName", "tpxtel:john.doe", "johndoe", ""},
        NumberCase{"OneLetter", "callto:a", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty value"},
        NumberCase{"MessengerScheme", "tpxmsg:operator_2", "operator_2", ""},
        NumberCase{"UpperCaseScheme", "TEL:+380441234567", "+380441234567", ""},
        NumberCase{"Unicode", "tel:%D0%BD%D0%BE%D0%BC%D0%B5%D1%80%2012", "12", ""},
        NumberCase{"AuthorityHasNoPath", "tel://123", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty value"},
        NumberCase{"MailScheme", "mailto:a@b.c", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Unsupported scheme mailto"},
        NumberCase{"WebScheme", "https://example.test/12345", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Unsupported scheme https"},
        NumberCase{"NoScheme", "12345", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty uri"},
        NumberCase{"NoLink", "", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty uri"},
        NumberCase{"MalformedEscape", "tel:12%zz34", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty uri"},
        NumberCase{"HeaderInjection", "tel:+1%0D%0AVia:%20evil", std::nullopt,
                   "AppDeepLinking:_tryGetDeepLinkParamFromUri Empty value"}),
    [](const auto &info) { return std::string(info.param.name); });

// CR and LF are not characters a number keeps: nothing of a link reaches a SIP header through it.
TEST(NumberRule, ControlCharactersNeverSurvive)
{
    // Decoded, the path is "+3804", CR, LF, "X-spy: 1". After a leading plus only digits are kept,
    // so the breaks, letters, colon and blank go and the last 1 joins the rest: +38041.
    const auto number = AppDeepLinking::tryGetDeepLinkParamFromUri(
        AppLinks::parseLink(QStringLiteral("tel:+3804%0D%0AX-spy:%201")));
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(*number, QStringLiteral("+38041"));
}

// What the handlers received, in order.
struct Journal
{
    // All handlers of a test append to this one list, so it also shows the order in which handlers
    // of different kinds ran.
    QStringList lines;

    // The callback keeps a plain pointer to this journal, which therefore has to outlive the
    // registration. Each call makes a new callback object, so a test that wants to remove a
    // handler must keep the pointer it registered.
    AppDeepLinking::VoIPHandler dial(const QString &who)
    {
        return std::make_shared<const AppDeepLinking::VoIPCallback>(
            [this, who](const QString &number) { lines << who + u" dial " + number; });
    }
    AppDeepLinking::VoIPSpyCallHandler spy(const QString &who)
    {
        return std::make_shared<const AppDeepLinking::VoIPSpyCallCallback>(
            [this, who](const QString &number, const QString &spyId,
                        const std::optional<QString> &clientId) {
                // A missing client id is written as "none", which tells it apart from an empty one
                // in the expected lines.
                lines << who + u" spy " + number + u' ' + spyId + u' '
                             + clientId.value_or(QStringLiteral("none"));
            });
    }
    AppDeepLinking::OauthHandler oauth(const QString &who)
    {
        return std::make_shared<const AppDeepLinking::OauthCallback>(
            [this, who](const QString &code) { lines << who + u" oauth " + code; });
    }
};

class AppDeepLinkingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appLinks.reset();
        appDeepLinking.reset();
    }
    void TearDown() override
    {
        // Handlers registered by a test point into this fixture. The shared object is reset here,
        // while the journal and the other members still exist; they are destroyed only after
        // TearDown().
        appDeepLinking.reset();
        appLinks.reset();
    }
    // The application as started with arguments (no channel: links are handed over directly).
    void start(const QStringList &arguments)
    {
        appLinks->setChannelPath(QStringLiteral("/nonexistent/calvora.links"));
        // The program name has to come first, because the search for a link skips the first
        // argument.
        appLinks->start(QStringList{QStringLiteral("calvora-tellafon")} + arguments);
        // ensureInitialized() is a coroutine, and waitFor() runs the event loop until it has
        // finished. Handlers are added only after this, when the start-up link has already been
        // dealt with.
        QCoro::waitFor(appDeepLinking->ensureInitialized());
        // A failed ASSERT returns from start() only; the calling test goes on.
        ASSERT_TRUE(appDeepLinking->isInitialized());
    }
    // Delivery is synchronous: the tests read the journal straight after this call, without
    // running an event loop.
    void link(const char *text) { appLinks->deliver(AppLinks::parseLink(QString::fromUtf8(text))); }

    Journal journal;
    LogCapture logs;
};

TEST_F(AppDeepLinkingTest, TheStartUpLinkGivesTheInitialNumberOnly)
{
    // The encoded blanks are decoded and then dropped, which turns "+380 44 123" into +38044123.
    start({QStringLiteral("tel:+380%2044%20123")});
    appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("voip")));
    EXPECT_EQ(appDeepLinking->getInitialNumber(), QStringLiteral("+38044123"));
    EXPECT_EQ(appDeepLinking->getInitialNumber(), QStringLiteral("+38044123"))
        << "reading keeps it";
    EXPECT_TRUE(journal.lines.isEmpty());
    EXPECT_EQ(logs.count(QStringLiteral("AppDeepLinking:getInitialNumber")), 2);

    // Dialled once: taken, it is gone for a later signed-in period.
    EXPECT_EQ(appDeepLinking->takeInitialNumber(), QStringLiteral("+38044123"));
    EXPECT_EQ(appDeepLinking->takeInitialNumber(), std::nullopt);
    // Taking the number also empties what getInitialNumber() reads, so both ways of asking agree
    // afterwards.
    EXPECT_EQ(appDeepLinking->getInitialNumber(), std::nullopt);
}

struct StartUpCase
{
    const char *name;
    const char *link;
    // Empty when the start-up link leaves no initial number.
    std::optional<const char *> number;
};
// Tests are named by their row.
void PrintTo(const StartUpCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from AppDeepLinkingTest.
class StartUpLinkTest : public AppDeepLinkingTest, public ::testing::WithParamInterface<StartUpCase>
{};

// Whatever its scheme, the start-up link only goes through the number rule.
TEST_P(StartUpLinkTest, NoHandlerIsCalledForTheStartUpLink)
{
    const StartUpCase &c = GetParam();
    // The option in front of the link shows that arguments without a scheme are passed over.
    start({QStringLiteral("--verbose"), QString::fromUtf8(c.link)});
    appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("voip")));
    appDeepLinking->addVoIPSpyCallHandler(journal.spy(QStringLiteral("voip")));
    appDeepLinking->addOauthHandler(journal.oauth(QStringLiteral("login")));
    if (c.number)
        EXPECT_EQ(appDeepLinking->getInitialNumber(), QString::fromUtf8(*c.number));
    else
        EXPECT_EQ(appDeepLinking->getInitialNumber(), std::nullopt);
    EXPECT_TRUE(journal.lines.isEmpty());
}

// The number comes from the path, not from the query: tpxspy:5551?number=101 gives 5551. The OAuth
// link yields no number, and notes.txt has no scheme and is not taken for a link.
INSTANTIATE_TEST_SUITE_P(
    Schemes, StartUpLinkTest,
    ::testing::Values(StartUpCase{"Dial", "callto:101", "101"},
                      StartUpCase{"ListenIn", "tpxspy:5551?number=101&spyId=abc", "5551"},
                      StartUpCase{"OauthReturn", "calvora-oauth:?code=xyz", std::nullopt},
                      StartUpCase{"NotALink", "notes.txt", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppDeepLinkingTest, EachLinkReachesTheHandlersOfItsKind)
{
    start({});
    appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("voip")));
    appDeepLinking->addVoIPSpyCallHandler(journal.spy(QStringLiteral("voip")));
    appDeepLinking->addOauthHandler(journal.oauth(QStringLiteral("login")));

    // Query values arrive decoded: %2B380441234567 becomes +380441234567 and 4%2F0Ab becomes
    // 4/0Ab. The mailto link matches no kind of handler, so five links leave four lines in the
    // journal.
    link("tel:+1%20(2)%203-4");
    link("tpxspy:?number=%2B380441234567&spyId=a1b2&clientId=77");
    link("tpxspy:?number=101&spyId=a1b2");
    link("calvora-oauth:?code=4%2F0Ab&state=tpx-app");
    link("mailto:a@b.c");

    EXPECT_EQ(journal.lines, QStringList({QStringLiteral("voip dial +1234"),
                                          QStringLiteral("voip spy +380441234567 a1b2 77"),
                                          QStringLiteral("voip spy 101 a1b2 none"),
                                          QStringLiteral("login oauth 4/0Ab")}));
    // Receipt is logged before the scheme is judged, so the unsupported link counts as well.
    EXPECT_EQ(logs.count(QStringLiteral("AppDeepLinking:uriLinkStream receive uri")), 5);
    EXPECT_TRUE(logs.has(
        QStringLiteral("AppDeepLinking:_tryGetDeepLinkParamFromUri Unsupported scheme mailto")));
}

TEST_F(AppDeepLinkingTest, ListenInAndOauthLinksClearTheInitialNumberDialLinksDoNot)
{
    start({QStringLiteral("tel:5551")});
    // A dial link that arrives while the application runs does not replace the initial number: it
    // stays 5551 and does not become 777.
    link("tel:777");
    EXPECT_EQ(appDeepLinking->getInitialNumber(), QStringLiteral("5551"));
    link("tpxspy:?number=101");
    EXPECT_EQ(appDeepLinking->getInitialNumber(), std::nullopt) << "even without its spyId";

    // Only the deep linking object is reset. appLinks is started a second time and has to hand
    // over the link of its new arguments.
    appDeepLinking.reset();
    start({QStringLiteral("tel:5551")});
    link("calvora-oauth:?state=x");
    EXPECT_EQ(appDeepLinking->getInitialNumber(), std::nullopt) << "even without its code";
}

TEST_F(AppDeepLinkingTest, IncompleteListenInAndOauthLinksCallNoHandler)
{
    start({});
    appDeepLinking->addVoIPSpyCallHandler(journal.spy(QStringLiteral("voip")));
    appDeepLinking->addOauthHandler(journal.oauth(QStringLiteral("login")));
    // A listen-in link needs both number and spyId, and only clientId may be missing. The first
    // link lacks the number, the second the spyId, and the OAuth link its code.
    link("tpxspy:?spyId=a1b2");
    link("tpxspy:?number=101&clientId=77");
    link("calvora-oauth:?state=tpx-app");
    EXPECT_TRUE(journal.lines.isEmpty());
}

TEST_F(AppDeepLinkingTest, HandlersRunInRegistrationOrderAndAFailureStopsNoOther)
{
    start({});
    appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("closed")));
    // The throwing handler sits between two that write to the journal, so the test sees that the
    // one before it ran and that the one after it still does.
    appDeepLinking->addVoIPHandler(std::make_shared<const AppDeepLinking::VoIPCallback>(
        [](const QString &) { throw std::runtime_error("line down"); }));
    appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("current")));
    appDeepLinking->addVoIPSpyCallHandler(
        std::make_shared<const AppDeepLinking::VoIPSpyCallCallback>(
            [](const QString &, const QString &, const std::optional<QString> &) {
                throw std::runtime_error("no line");
            }));
    appDeepLinking->addVoIPSpyCallHandler(journal.spy(QStringLiteral("current")));

    link("tel:101");
    link("tpxspy:?number=101&spyId=s");
    EXPECT_EQ(journal.lines,
              QStringList({QStringLiteral("closed dial 101"), QStringLiteral("current dial 101"),
                           QStringLiteral("current spy 101 s none")}));
    // Only error entries are collected. Each throwing handler leaves one, and its message names
    // the kind of handler that failed.
    QStringList errors;
    for (const LogCapture::Entry &e : logs.entries())
        if (e.level == LogLevel::Error)
            errors << e.message;
    EXPECT_EQ(errors,
              QStringList({QStringLiteral("AppDeepLinking:uriLinkStream:voipHandler"),
                           QStringLiteral("AppDeepLinking:uriLinkStream:voipSpyCallHandler")}));
}

TEST_F(AppDeepLinkingTest, AHandlerThatChangesItsListEndsThatDispatchAfterItsOwnCall)
{
    start({});
    appDeepLinking->addVoIPHandler(
        std::make_shared<const AppDeepLinking::VoIPCallback>([this](const QString &number) {
            journal.lines << u"first dial " + number;
            // Adding to the list during its own dispatch ends that dispatch once this call
            // returns. For tel:101 neither "second" nor "added" runs, although both are registered
            // by then.
            appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("added")));
        }));
    appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("second")));

    link("tel:101");
    EXPECT_EQ(journal.lines, QStringList({QStringLiteral("first dial 101")}));
    journal.lines.clear();
    link("tel:102");
    EXPECT_EQ(journal.lines, QStringList({QStringLiteral("first dial 102")}))
        << "the list changed again, during this dispatch too";
}

TEST_F(AppDeepLinkingTest, RemovingTakesTheFirstEqualRegistration)
{
    start({});
    const auto login = journal.oauth(QStringLiteral("login"));
    const auto other = journal.oauth(QStringLiteral("other"));
    appDeepLinking->addOauthHandler(login);
    appDeepLinking->addOauthHandler(other);
    // The first call removes the registration and the second finds nothing left. It must not take
    // "other" instead, which still receives the code below.
    appDeepLinking->removeOauthHandler(login);
    appDeepLinking->removeOauthHandler(login);
    link("calvora-oauth:?code=c1");
    EXPECT_EQ(journal.lines, QStringList({QStringLiteral("other oauth c1")}));
    // Each call is logged, even the removal that had nothing to remove.
    EXPECT_EQ(logs.matching(
                  {QStringLiteral("AppDeepLinking:add"), QStringLiteral("AppDeepLinking:remove")}),
              QStringList({QStringLiteral("AppDeepLinking:addOauthHandler"),
                           QStringLiteral("AppDeepLinking:addOauthHandler"),
                           QStringLiteral("AppDeepLinking:removeOauthHandler"),
                           QStringLiteral("AppDeepLinking:removeOauthHandler")}));
}

// The browser sign-in's code is taken once, by a sign-in that waits for it.
TEST_F(AppDeepLinkingTest, AnOauthCodeIsTakenOncePerWaitingSignIn)
{
    start({});
    // Nobody is waiting yet, so this code is dropped. It is not kept for the handler registered
    // next.
    link("calvora-oauth:?code=unasked");
    const auto login = journal.oauth(QStringLiteral("login"));
    appDeepLinking->addOauthHandler(login);
    // Even registered twice, the handler receives the first code once. That code ends the wait, so
    // the second one reaches nobody.
    appDeepLinking->addOauthHandler(login);
    link("calvora-oauth:?code=first");
    link("calvora-oauth:?code=second");
    EXPECT_EQ(journal.lines, QStringList({QStringLiteral("login oauth first")}));

    // Removing after the code arrived is harmless; a new sign-in waits again.
    appDeepLinking->removeOauthHandler(login);
    // Registering again starts a new wait, which is why the third code arrives.
    appDeepLinking->addOauthHandler(login);
    link("calvora-oauth:?code=third");
    EXPECT_EQ(journal.lines, QStringList({QStringLiteral("login oauth first"),
                                          QStringLiteral("login oauth third")}));
}

TEST_F(AppDeepLinkingTest, LinksThatCameBeforeInitialisationAreNotLost)
{
    appLinks->setChannelPath(QStringLiteral("/nonexistent/calvora.links"));
    // The start() helper is not used because it would initialise at once, and the link has to
    // arrive before that.
    appLinks->start({QStringLiteral("calvora-tellafon")});
    link("tel:101");
    QCoro::waitFor(appDeepLinking->ensureInitialized());
    appDeepLinking->addVoIPHandler(journal.dial(QStringLiteral("voip")));
    EXPECT_TRUE(journal.lines.isEmpty()) << "handed to the router, before any handler existed";
    // The single receipt shows that the early link was held and passed on during initialisation,
    // even though no handler was there to act on it.
    EXPECT_EQ(logs.count(QStringLiteral("AppDeepLinking:uriLinkStream receive uri")), 1);
}

} // namespace
