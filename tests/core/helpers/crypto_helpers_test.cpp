/*
 * Tests the password digests, the choice between them at sign-in, the timestamp mixed into them
 * and the random nonce. The digests are compared with fixed values, and the sign-in tests then
 * compare encodeSignInPassword with the two digest functions, so they rely on that first table.
 * Timestamp and realm are passed in where a result must repeat; one test leaves them out to check
 * the defaults taken from the time and from appConfig.
 */
#include "config/app_config.h"
#include "helpers/crypto_helpers.h"
#include "printers.h"

#include <QDateTime>
#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Passed explicitly, so the fixed SIP digests do not depend on the stage that appConfig holds.
const QString kRealm = u"sip.example.test"_s;

struct DigestCase
{
    const char *name;
    QString login; // empty: the PA digest
    QString password;
    QString timestamp;
    QString expected; // computed independently (Python hashlib)
};
void PrintTo(const DigestCase &c, std::ostream *os)
{
    *os << c.name;
}

class Digests : public ::testing::TestWithParam<DigestCase>
{};

TEST_P(Digests, MatchTheServicesRecomputation)
{
    const DigestCase &c = GetParam();
    // The PA digest takes neither login nor realm, which is why an empty login can mark its rows.
    const QString digest = c.login.isEmpty()
                               ? getPAEncodedPassword(c.password, c.timestamp)
                               : getSIPEncodedPassword(c.login, c.password, c.timestamp, kRealm);
    // An exact comparison: the same digest in upper-case hex would fail.
    EXPECT_EQ(digest, c.expected);
}

// The first two rows differ by one second in the timestamp, which must change the digest. The rows
// with Cyrillic and accented letters fail if the text is turned into bytes in an encoding other
// than UTF-8. A changed input needs a digest computed outside this program; copying the one from a
// failed run would prove nothing.
INSTANTIATE_TEST_SUITE_P(
    Helpers, Digests,
    ::testing::Values(
        DigestCase{"Sip", u"alice"_s, u"s3cret"_s, u"1700000000"_s,
                   u"145e9b7fab7390805a9c9235a096c30f984826d73536b28a083988c5a41d979c"_s},
        DigestCase{"SipNextSecond", u"alice"_s, u"s3cret"_s, u"1700000001"_s,
                   u"9cc82a9c53418bd40072f505dfd54abb617c2494012e72e2bf787a77cccacae8"_s},
        DigestCase{"SipUtf8", u"Олег"_s, u"пароль"_s, u"1700000000"_s,
                   u"bc021a10ee515b4983978806eca4cbd7697d5adc1a9138f028a883226fafaa96"_s},
        DigestCase{"Pa",
                   {},
                   u"s3cret"_s,
                   u"1700000000"_s,
                   u"3ed7ff80f324e7cff6bbb180a989c574fb584eb76d31993cecce41db216a654f"_s},
        DigestCase{"PaEmptyPassword",
                   {},
                   u""_s,
                   u"1700000000"_s,
                   u"69a45c43b20b1146aef27838f690918f86fc5fc81618e038bfc1242a53fa63c5"_s},
        DigestCase{"PaUtf8",
                   {},
                   u"pässwörd"_s,
                   u"1700000000"_s,
                   u"fb3ce57b553e4dc76c734258fc28f2bfe14d40eace9e0edcddeda518706b89d6"_s}),
    [](const auto &info) { return std::string(info.param.name); });

struct ChoiceCase
{
    const char *name;
    QString login;
    bool credentials;
    bool sipDigest;
};
void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class DigestChoice : public ::testing::TestWithParam<ChoiceCase>
{};

TEST_P(DigestChoice, FollowsTheLoginAndTheSignInType)
{
    const ChoiceCase &c = GetParam();
    const SignInDigest d
        = encodeSignInPassword(c.login, u"pw"_s, c.credentials, u"1700000000"_s, kRealm);
    EXPECT_EQ(d.timestamp, u"1700000000");
    // The expected digest is built from the returned timestamp, as a server would have to do with
    // what it receives.
    EXPECT_EQ(d.password, c.sipDigest ? getSIPEncodedPassword(c.login, u"pw"_s, d.timestamp, kRealm)
                                      : getPAEncodedPassword(u"pw"_s, d.timestamp));
}

// The SIP digest needs both conditions: a credentials sign-in and a login in SIP form. An email
// with credentials gets the PA digest, and so does alice when credentials is false.
INSTANTIATE_TEST_SUITE_P(
    Helpers, DigestChoice,
    ::testing::Values(ChoiceCase{"CredentialsWithSipLogin", u"alice"_s, true, true},
                      ChoiceCase{"CredentialsWithEmail", u"alice@example.test"_s, true, false},
                      ChoiceCase{"BrowserSignIn", u"alice"_s, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DigestChoice, UsesOneFreshTimestampAndTheStagesRealm)
{
    // appConfig is shared by the whole process. It is reset here to drop what an earlier test
    // left, and again at the end so the sandbox stage does not reach later ones.
    appConfig.reset();
    appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const SignInDigest d = encodeSignInPassword(u"alice"_s, u"pw"_s, true);
    const qint64 stamp = d.timestamp.toLongLong();
    EXPECT_GE(stamp, before);
    // The extra second allows for rounding: at 1700000000700 ms currentSecsSinceEpoch() gives
    // 1700000000, while timestampFromMSecs gives 1700000001.
    EXPECT_LE(stamp, QDateTime::currentSecsSinceEpoch() + 1);
    EXPECT_EQ(d.password,
              getSIPEncodedPassword(u"alice"_s, u"pw"_s, d.timestamp, appConfig->stage().sipRealm));
    // Without a realm argument the function must fall back to the stage's sipRealm, giving the
    // same digest as the line above.
    EXPECT_EQ(d.password, getSIPEncodedPassword(u"alice"_s, u"pw"_s, d.timestamp));
    appConfig.reset();
}

struct StampCase
{
    const char *name;
    qint64 msecs;
    QString expected;
};
void PrintTo(const StampCase &c, std::ostream *os)
{
    *os << c.name;
}

class Timestamp : public ::testing::TestWithParam<StampCase>
{};

TEST_P(Timestamp, RoundsToTheNearestSecond)
{
    EXPECT_EQ(timestampFromMSecs(GetParam().msecs), GetParam().expected);
}

// One millisecond separates the two middle rows: 499 ms stays on the second, 500 ms moves to the
// next. Cutting off the fraction would fail the last two rows.
INSTANTIATE_TEST_SUITE_P(
    Helpers, Timestamp,
    ::testing::Values(StampCase{"Whole", 1700000000000, u"1700000000"_s},
                      StampCase{"JustUnderHalf", 1700000000499, u"1700000000"_s},
                      StampCase{"ExactlyHalfRoundsUp", 1700000000500, u"1700000001"_s},
                      StampCase{"AlmostNext", 1700000000999, u"1700000001"_s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Nonce, Is32CharactersOfTheAlphabetWithoutW)
{
    // 10 digits, 25 capitals, 26 small letters and 3 marks make the 64 characters counted at the
    // end.
    const QString alphabet = u"0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._"_s;
    QSet<QString> nonces;
    QSet<QChar> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString nonce = getNonce();
        ASSERT_EQ(nonce.size(), 32);
        ASSERT_FALSE(nonce.contains(u'W'));
        for (const QChar c : nonce) {
            ASSERT_TRUE(alphabet.contains(c)) << nonce.toStdString();
            seen.insert(c);
        }
        nonces.insert(nonce);
    }
    // 32 characters out of 64 give up to 192 bits, so even one repeat among 1000 points to a
    // broken random source.
    EXPECT_EQ(nonces.size(), 1000);
    // 32000 draws miss one of 64 characters with a probability far below 1e-200.
    EXPECT_EQ(seen.size(), 64);
}

} // namespace
