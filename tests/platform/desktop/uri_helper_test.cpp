/*
 * Checks which links UriHelper::launch and mailTo pass on to the system and what happens to the
 * rest. The fixture replaces the opener and the alert with lambdas that record their arguments, so
 * no browser or message box appears and a test compares the two lists after each call. A table of
 * links covers the accept-or-refuse rule; the single tests cover a failing opener, a hidden or
 * absent view, mail addresses and the log.
 */
#include "desktop/uri_helper.h"
#include "log_capture.h"
#include "printers.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

class UriHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The answer is read from the member at each call, so a test can change openerAnswer after
        // this setup and the next launch sees it.
        UriHelper::setOpener([this](const QUrl &url) {
            opened.push_back(url);
            return openerAnswer;
        });
        UriHelper::setAlert([this](QWidget *context, const QString &message) {
            alerts.push_back({context, message});
        });
        // Alerts depend on the view being visible, so it is shown before any test launches a link.
        view.show();
    }
    // Both lambdas hold this fixture's pointer; they must be dropped before the fixture is
    // destroyed.
    void TearDown() override { UriHelper::reset(); }

    std::vector<QUrl> opened;
    std::vector<std::pair<QWidget *, QString>> alerts;
    bool openerAnswer = true;
    QWidget view;
    LogCapture logs;
};

struct LinkCase
{
    const char *name;
    const char *url;
    bool opens;
};
// Tests are named by their row.
void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class UriHelperLinkTest : public UriHelperTest, public ::testing::WithParamInterface<LinkCase>
{};

// Links come from the service, CRM records and web-site visitors: only web pages and a new mail to
// one address may be opened.
TEST_P(UriHelperLinkTest, OnlyWebPagesAndPlainMailAddressesOpen)
{
    const LinkCase &c = GetParam();
    const QString url = QString::fromUtf8(c.url);
    EXPECT_EQ(UriHelper::launch(&view, url), c.opens);
    // Opening and alerting exclude each other here: an accepted link reaches the opener once and
    // raises no alert, while a refused one never reaches the opener and raises exactly one.
    if (c.opens) {
        ASSERT_EQ(opened.size(), 1u);
        // Both sides are parsed by QUrl, so the row with a blank in its path matches whatever
        // encoding QUrl gives it.
        EXPECT_EQ(opened.front(), QUrl(url));
        EXPECT_TRUE(alerts.empty());
    } else {
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front().first, &view);
        EXPECT_EQ(alerts.front().second, u"Could not launch " + url);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, UriHelperLinkTest,
    ::testing::Values(LinkCase{"Https", "https://crm.example.test/lead/17?tab=calls", true},
                      LinkCase{"Http", "http://example.test/download/", true},
                      LinkCase{"UpperCaseScheme", "HTTPS://example.test/", true},
                      LinkCase{"VisitorPageWithBlank", "https://example.test/a page", true},
                      LinkCase{"MailToOneAddress", "mailto:dpo@example.test", true},
                      LinkCase{"MailWithAttachment", "mailto:dpo@example.test?attach=/etc/passwd",
                               false},
                      LinkCase{"MailWithPrefilledBody", "mailto:dpo@example.test?body=hi", false},
                      LinkCase{"MailToTwoAddresses", "mailto:a@example.test,b@example.test", false},
                      LinkCase{"LocalFile", "file:///etc/passwd", false},
                      LinkCase{"NetworkShare", "smb://server/share", false},
                      LinkCase{"Script", "javascript:alert(1)", false},
                      LinkCase{"OwnDialLink", "tpxspy:?number=1&spyId=2", false},
                      LinkCase{"Telephone", "tel:+380441234567", false},
                      LinkCase{"WebWithoutHost", "https://", false},
                      LinkCase{"NoScheme", "example.test/page", false},
                      LinkCase{"Empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UriHelperTest, ALinkTheSystemCannotOpenAlertsOnlyWhileTheViewIsShown)
{
    // The link itself is acceptable; the opener's false is what makes launch fail.
    openerAnswer = false;
    EXPECT_FALSE(UriHelper::launch(&view, QStringLiteral("https://example.test/")));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().second, QStringLiteral("Could not launch https://example.test/"));

    view.hide();
    // Neither call may add an alert: the first has a hidden view, the second has none at all and a
    // refused scheme. The count therefore stays at the one from above.
    EXPECT_FALSE(UriHelper::launch(&view, QStringLiteral("https://example.test/")));
    EXPECT_FALSE(UriHelper::launch(nullptr, QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(UriHelperTest, AFailingOpenerNeverEscapes)
{
    // Replaces the fixture's opener, so nothing is recorded in opened; the exception has to come
    // back as false plus one alert, like an ordinary failure.
    UriHelper::setOpener([](const QUrl &) -> bool { throw std::runtime_error("no browser"); });
    EXPECT_FALSE(UriHelper::launch(&view, QStringLiteral("https://example.test/")));
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(UriHelperTest, MailToWritesANewMailToTheAddress)
{
    UriHelper::mailTo(&view, QStringLiteral("anna.lee@example.test"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("mailto:anna.lee@example.test")));

    // The text after the question mark would add a second recipient. The link is refused, so
    // opened keeps its one entry from the first call and an alert appears.
    UriHelper::mailTo(&view, QStringLiteral("anna@example.test?cc=boss@example.test"));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(alerts.size(), 1u);
}

// A refused link is logged by its scheme only: the link itself may carry a key.
TEST_F(UriHelperTest, ARefusedLinkLogsItsSchemeNotItsText)
{
    UriHelper::launch(&view, QStringLiteral("smb://server/share?auth-key=secret"));
    EXPECT_TRUE(logs.has(QStringLiteral("UriHelper:launch refused scheme smb")));
    // Every captured line is searched, not just the refusal, since the query could leak through
    // another message.
    for (const QString &line : logs.messages())
        EXPECT_FALSE(line.contains(u"secret")) << line.toStdString();
}

} // namespace
