/*
 * Feeds literal SIP text to the message, URI, address and digest parsers and checks the values
 * they give back, what they refuse, and that written output can be read again. Message texts are
 * mostly written with plain "\n" and pass through crlf(), while the counted body is appended
 * afterwards so its bytes stay untouched. The refusal cases share one parameterised test, and the
 * mutation test hands messages that still parse on to the other parsers. No test leaves state for
 * another, so they can run in any order.
 */
#include "printers.h"
#include "sip/sip_address.h"
#include "sip/sip_digest.h"
#include "sip/sip_message.h"
#include "sip/sip_uri.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Turns each "\n" into "\r\n", so "a\n\n" becomes "a\r\n\r\n". The argument must not hold "\r\n"
// already, since that would come out as "\r\r\n", nor a NUL byte, at which the copy would stop.
QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

TEST(SipMessage, ParsesCompactFoldedAndRepeatedHeaders)
{
    // Nine Cyrillic letters take two bytes each and the comma and space one, so these 11
    // characters make 20 bytes; a length counted in characters would cut the body short.
    const QByteArray body = QString::fromUtf8("Привет, мир").toUtf8();
    // The header block ends in an open "l: " to which the byte count is added, here 20. The 8
    // bytes of "trailing" lie past that length and must not become part of the body.
    const QByteArray raw
        = crlf("INVITE sip:bob@example.org;transport=ws SIP/2.0\n"
               "v: SIP/2.0/WSS a.invalid;branch=z9hG4bK1, SIP/2.0/WSS b.invalid;branch=z9hG4bK2\n"
               "Via: SIP/2.0/UDP c.example;branch=z9hG4bK3\n"
               "f: \"Alice, \\\"A\\\"\" <sip:alice@example.org>;tag=ab\n"
               "t: <sip:bob@example.org>\n"
               "i: call-1@host\n"
               "CSeq: 7 INVITE\n"
               "Record-Route: <sip:p1;lr>,\n"
               "  <sip:p2;lr>\n"
               "Record-Route: <sip:p3;lr>\n"
               "Subject: one\n"
               "\ttwo\n"
               "c: text/plain\n"
               "l: ")
          + QByteArray::number(body.size()) + "\r\n\r\n" + body + "trailing";
    QString error;
    const auto m = SipMessage::parse(raw, &error);
    ASSERT_TRUE(m) << error.toStdString();
    EXPECT_TRUE(m->isRequest());
    EXPECT_EQ(m->method(), u"INVITE");
    EXPECT_EQ(m->requestUri(), u"sip:bob@example.org;transport=ws");
    // Two values come from the comma list under the compact name "v" and one from the full "Via"
    // line.
    EXPECT_EQ(m->headerValues(u"Via").size(), 3);
    EXPECT_EQ(m->topViaBranch(), u"z9hG4bK1");
    // The lower-case name has to find the same header. A comma list continued on a folded line and
    // a later repeat join into one list in message order, which a route set depends on.
    EXPECT_EQ(m->headerValues(u"record-route"),
              QStringList({u"<sip:p1;lr>"_qs, u"<sip:p2;lr>"_qs, u"<sip:p3;lr>"_qs}));
    EXPECT_EQ(m->header(u"Subject"), u"one two");
    EXPECT_EQ(m->callId(), u"call-1@host");
    EXPECT_EQ(m->cseq(), 7u);
    EXPECT_EQ(m->cseqMethod(), u"INVITE");
    EXPECT_EQ(m->fromTag(), u"ab");
    EXPECT_EQ(m->body(), body);
    EXPECT_TRUE(m->hasMandatoryHeaders());
    const auto from = SipAddress::parse(m->header(u"From"));
    ASSERT_TRUE(from);
    EXPECT_EQ(from->displayName(), u"Alice, \"A\"");

    // Written again and read back, the message keeps its content and counts its body in bytes.
    const auto again = SipMessage::parse(m->toBytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body(), body);
    EXPECT_EQ(again->header(u"Content-Length"), QString::number(body.size()));
    EXPECT_EQ(again->headerValues(u"Record-Route").size(), 3);
}

TEST(SipMessage, ParsesResponses)
{
    const auto m = SipMessage::parse(
        crlf("SIP/2.0 183 Session in Progress\nVia: SIP/2.0/WSS h;branch=z9hG4bKx\n"
             "From: <sip:a@h>;tag=1\nTo: <sip:b@h>;tag=2\nCall-ID: c\n"
             "CSeq: 1 INVITE\n\n"));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isResponse());
    EXPECT_EQ(m->statusCode(), 183);
    EXPECT_EQ(m->reasonPhrase(), u"Session in Progress");
    EXPECT_EQ(m->toTag(), u"2");
    EXPECT_TRUE(m->body().isEmpty());
}

// One input the parser must refuse. The name becomes the test's suffix, so it has to be unique and
// made of letters, digits or underscores. The input is a byte array with its own length because
// one case carries a NUL.
struct BadMessage
{
    const char *name;
    QByteArray raw;
};
void PrintTo(const BadMessage &m, std::ostream *os)
{
    *os << m.name;
}

class SipMessageRejects : public ::testing::TestWithParam<BadMessage>
{};

TEST_P(SipMessageRejects, WithoutCrashing)
{
    EXPECT_FALSE(SipMessage::parse(GetParam().raw));
}

// A status code has three digits and starts at 100, so 2000 and 099 both fail. A body of 3 bytes
// cannot meet a length of 10, and "l: 2" is the same header as "Content-Length: 1" under its
// compact name, so the two disagree.
INSTANTIATE_TEST_SUITE_P(
    Cases, SipMessageRejects,
    ::testing::Values(
        BadMessage{"Empty", ""}, BadMessage{"OnlyLineBreaks", "\r\n\r\n"},
        BadMessage{"NoVersion", crlf("INVITE sip:a@b\n\n")},
        BadMessage{"BadStatus", crlf("SIP/2.0 2000 OK\n\n")},
        BadMessage{"StatusTooLow", crlf("SIP/2.0 099 Hm\n\n")},
        BadMessage{"HeaderWithoutColon", crlf("OPTIONS sip:a@b SIP/2.0\nVia SIP/2.0/WS x\n\n")},
        BadMessage{"LeadingFold", crlf("OPTIONS sip:a@b SIP/2.0\n folded\n\n")},
        BadMessage{"ShortBody", crlf("OPTIONS sip:a@b SIP/2.0\nContent-Length: 10\n\nabc")},
        BadMessage{"NegativeLength", crlf("OPTIONS sip:a@b SIP/2.0\nContent-Length: -1\n\n")},
        BadMessage{"ConflictingLengths",
                   crlf("OPTIONS sip:a@b SIP/2.0\nContent-Length: 1\nl: 2\n\nab")},
        BadMessage{"NulInHeader", QByteArray("OPTIONS sip:a@b SIP/2.0\r\nX: a\0b\r\n\r\n", 32)},
        BadMessage{"BadMethod", crlf("INV<ITE sip:a@b SIP/2.0\n\n")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SipMessage, MandatoryHeaderCheck)
{
    const auto base
        = crlf("BYE sip:a@b SIP/2.0\nVia: SIP/2.0/WSS h;branch=z9hG4bKx\nFrom: <sip:a@h>;tag=1\n"
               "To: <sip:b@h>;tag=2\nCall-ID: c\n");
    EXPECT_TRUE(SipMessage::parse(base + crlf("CSeq: 2 BYE\n\n"))->hasMandatoryHeaders());
    // The method in CSeq has to match that of the request line. These messages still parse; what
    // they lack shows in the separate check, so a caller has to make it after parse().
    EXPECT_FALSE(SipMessage::parse(base + crlf("CSeq: 2 INVITE\n\n"))->hasMandatoryHeaders());
    EXPECT_FALSE(SipMessage::parse(base + crlf("CSeq: x BYE\n\n"))->hasMandatoryHeaders());
    EXPECT_FALSE(SipMessage::parse(base + crlf("\n"))->hasMandatoryHeaders());
}

// Random mutations of valid messages must neither crash nor hang the parser and its helpers
// (the sanitizers watch memory; the bound keeps the run short).
TEST(SipMessage, SurvivesRandomInput)
{
    const QList<QByteArray> seeds = {
        crlf("INVITE sip:bob@h;transport=ws SIP/2.0\nv: SIP/2.0/WSS a;branch=z9hG4bK1\nf: \"A\" "
             "<sip:a@h>;tag=1\nt: <sip:b@h>\ni: x\nCSeq: 1 INVITE\nm: "
             "<sip:a@h;transport=ws>;expires=3\n"
             "Record-Route: <sip:p;lr>, <sip:q;lr>\nRefer-To: "
             "<sip:c@h?Replaces=x%40y%3Bto-tag%3D1>\n"
             "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\"\nl: "
             "4\n\nbody"),
        crlf("SIP/2.0 200 OK\nVia: SIP/2.0/WSS a;branch=z9hG4bK1\nFrom: <sip:a@[::1]:5060>;tag=1\n"
             "To: sip:b@h;tag=2\nCall-ID: x\nCSeq: 1 INVITE\nSession-Expires: "
             "120;refresher=uac\n\n")};
    // A fixed seed gives the same mutations in each run, so a failing round can be reproduced.
    QRandomGenerator rng(20240611);
    const QByteArray alphabet = "\r\n :;,<>\"\\=@%?&[]\t0aZ\xff\x00";
    for (int round = 0; round < 20000; ++round) {
        QByteArray data = seeds[round % seeds.size()];
        const int edits = 1 + int(rng.bounded(8));
        // A removal can empty the data, and a position cannot be drawn from nothing, so the edits
        // end there.
        for (int e = 0; e < edits && !data.isEmpty(); ++e) {
            const int pos = int(rng.bounded(data.size()));
            switch (rng.bounded(4)) {
            case 0: data[pos] = alphabet[int(rng.bounded(alphabet.size()))]; break;
            case 1: data.remove(pos, 1 + int(rng.bounded(6))); break;
            case 2: data.insert(pos, alphabet.mid(int(rng.bounded(alphabet.size())), 1)); break;
            default:
                data.insert(pos, data.mid(int(rng.bounded(data.size())), int(rng.bounded(20))));
                break;
            }
        }
        const auto m = SipMessage::parse(data);
        if (!m)
            continue;
        (void)m->hasMandatoryHeaders();
        // Values go to the address and challenge parsers whatever the header's name, since both
        // must cope with text that was never meant for them.
        for (const auto &h : m->headers()) {
            (void)m->headerValues(h.name);
            (void)SipAddress::parse(h.value);
            (void)SipDigest::parseChallenge(h.value);
        }
        (void)SipUri::parse(m->requestUri());
        (void)SipMessage::parse(m->toBytes());
    }
}

TEST(SipUri, ParsesAndEscapes)
{
    const auto uri = SipUri::parse(
        u"sip:ali%20ce@Example.org:5071;transport=ws;lr?Replaces=a%40b%3Bto-tag%3D1");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->user(), u"ali ce");
    EXPECT_EQ(uri->host(), u"Example.org");
    EXPECT_EQ(uri->port(), 5071);
    EXPECT_EQ(uri->param(u"transport"), u"ws"_qs);
    // A parameter without "=" is present with an empty value; a missing one gives no value at all,
    // which this comparison would reject.
    EXPECT_EQ(uri->param(u"lr"), QString());
    ASSERT_EQ(uri->headers().size(), 1);
    EXPECT_EQ(uri->headers()[0].value, u"a@b;to-tag=1");
    EXPECT_EQ(uri->toString(),
              u"sip:ali%20ce@Example.org:5071;transport=ws;lr?Replaces=a%40b%3Bto-tag%3D1");

    const auto v6 = SipUri::parse(u"sips:[::1]:5061");
    ASSERT_TRUE(v6);
    // The brackets stay part of the host, so the colons inside them are not mistaken for the one
    // before the port.
    EXPECT_EQ(v6->host(), u"[::1]");
    EXPECT_EQ(v6->port(), 5061);

    // A user part from outside cannot break out of the URI or the message.
    SipUri built(QStringLiteral("12 3>\r\nX: y@z"), QStringLiteral("h"), 5071);
    EXPECT_EQ(built.toString(), u"sip:12%203%3E%0D%0AX%3A%20y%40z@h:5071");
    // ...and a peer's URI that smuggles line breaks in escaped form is refused on the way in.
    EXPECT_FALSE(SipUri::parse(built.toString()));
    const SipUri roundTrip(QStringLiteral("a b@c<d>"), QStringLiteral("h"));
    ASSERT_TRUE(SipUri::parse(roundTrip.toString()));
    EXPECT_EQ(SipUri::parse(roundTrip.toString())->user(), roundTrip.user());
    // user-unreserved characters stay as they are
    EXPECT_EQ(SipUri(QStringLiteral("+380&=$,;?/"), QStringLiteral("h")).toString(),
              u"sip:+380&=$,;?/@h");

    for (const char16_t *bad :
         {u"http://x", u"sip:", u"sip:a@", u"sip:a@h:0", u"sip:a@h:99999", u"sip:a@h:1x",
          u"sip:a@h o", u"sip:%zz@h", u"sip:a@[::1", u"sip:a@h?noequals"})
        EXPECT_FALSE(SipUri::parse(bad)) << QString::fromUtf16(bad).toStdString();
}

TEST(SipAddress, NameAddrAndAddrSpec)
{
    // The "<" inside the quotes must not start the URI. What stands before the closing ">" belongs
    // to the URI, here transport, and what follows it to the header, here tag and expires.
    const auto a = SipAddress::parse(u"\"Bob <B>\" <sip:bob@h;transport=ws>;tag=xyz;expires=60");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->displayName(), u"Bob <B>");
    EXPECT_EQ(a->uri().param(u"transport"), u"ws"_qs);
    EXPECT_EQ(a->tag(), u"xyz");
    EXPECT_EQ(a->param(u"expires"), u"60"_qs);

    const auto b = SipAddress::parse(u"Bob Smith <sip:bob@h>");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->displayName(), u"Bob Smith");

    // In the addr-spec form the parameters belong to the header, not to the URI.
    const auto c = SipAddress::parse(u"sip:carol@h;tag=9");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tag(), u"9");
    EXPECT_FALSE(c->uri().param(u"tag"));

    SipAddress d(SipUri(QStringLiteral("d"), QStringLiteral("h")),
                 QStringLiteral("Evil\" <sip:x@y>\r\n"));
    d.setParam(QStringLiteral("tag"), QStringLiteral("1"));
    // The quote is escaped with a backslash and the line break is dropped, so the name cannot
    // close its own string or start a new header line.
    EXPECT_EQ(d.toString(), u"\"Evil\\\" <sip:x@y>\" <sip:d@h>;tag=1");
    EXPECT_EQ(SipAddress::parse(d.toString())->displayName(), u"Evil\" <sip:x@y>");

    EXPECT_FALSE(SipAddress::parse(u"\"unterminated <sip:a@h>"));
    EXPECT_FALSE(SipAddress::parse(u"<sip:a@h"));
    EXPECT_FALSE(SipAddress::parse(u"<sip:a@h> junk"));
}

TEST(SipDigest, Rfc2617Vector)
{
    // The worked example of RFC 2617 section 3.5 (its method and uri; the hashing is the same).
    SipDigest::Challenge c;
    c.realm = QStringLiteral("testrealm@host.com");
    c.nonce = QStringLiteral("dcd98b7102dd2f0e8b11d0f600bfb0c093");
    c.opaque = QStringLiteral("5ccc069c403ebaf9f0171e9517f40e41");
    // With qop=auth the nonce count and the client nonce go into the hash, so the expected value
    // holds just for the two strings passed below.
    c.qopAuth = true;
    EXPECT_EQ(SipDigest::response(c, QStringLiteral("Mufasa"), QStringLiteral("Circle Of Life"),
                                  QStringLiteral("GET"), QStringLiteral("/dir/index.html"),
                                  QStringLiteral("00000001"), QStringLiteral("0a4f113b")),
              u"6629fae49393a05397450978507c4ef1");
    // Here the count is passed as a number and has to come out as eight hex digits, 1 as
    // "00000001"; response() takes it already formatted.
    const QString header = SipDigest::authorization(
        c, QStringLiteral("Mufasa"), QStringLiteral("Circle Of Life"), QStringLiteral("GET"),
        QStringLiteral("/dir/index.html"), 1, QStringLiteral("0a4f113b"));
    EXPECT_TRUE(header.contains(u"nc=00000001"));
    EXPECT_TRUE(header.contains(u"qop=auth"));
    EXPECT_TRUE(header.contains(u"opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""));
}

TEST(SipDigest, ParsesChallenges)
{
    // The comma in the quoted realm must not split the list, "auth" has to be found behind
    // "auth-int", and "TRUE" counts in upper case too.
    const auto c = SipDigest::parseChallenge(
        u"Digest realm=\"a, b\", nonce=\"n1\", qop=\"auth-int,auth\", stale=TRUE, algorithm=MD5");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->realm, u"a, b");
    EXPECT_TRUE(c->qopAuth);
    EXPECT_TRUE(c->stale);
    // Refused are another scheme, a hash other than MD5, a qop list without "auth" and a challenge
    // with no nonce.
    EXPECT_FALSE(SipDigest::parseChallenge(u"Basic realm=\"x\""));
    EXPECT_FALSE(SipDigest::parseChallenge(u"Digest realm=\"x\", nonce=\"n\", algorithm=SHA-256"));
    EXPECT_FALSE(SipDigest::parseChallenge(u"Digest realm=\"x\", nonce=\"n\", qop=\"auth-int\""));
    EXPECT_FALSE(SipDigest::parseChallenge(u"Digest realm=\"x\""));
}

} // namespace
