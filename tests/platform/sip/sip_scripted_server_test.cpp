// Protocol corners that a stock registrar does not produce on demand, against a scripted WSS
// server of our own (same test CA, real TLS and WebSocket).
#include "fake_media_session.h"
#include "kamailio_fixture.h"
#include "printers.h"
#include "sip/sip_message.h"
#include "sip/sip_user_agent.h"

#include <QFile>
#include <QSslKey>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Keeps registration and transport events in order of arrival for the tests to wait on and count;
// call states and messages are accepted and dropped. It has to outlive the user agent it is set
// on, which is given a plain pointer to it.
class Recorder final : public SipUserAgentListener
{
public:
    void callStateChanged(const std::shared_ptr<SipCall> &, const SipCallState &) override {}
    void registrationStateChanged(SipRegistrationState state,
                                  const std::optional<SipRegistrationCause> &cause) override
    {
        registrations.push_back({state, cause});
    }
    void transportStateChanged(SipTransportState state, const SipTransportCause &) override
    {
        transports.push_back(state);
    }
    void onNewMessage(const SipIncomingMessage &) override {}
    std::vector<std::pair<SipRegistrationState, std::optional<SipRegistrationCause>>> registrations;
    std::vector<SipTransportState> transports;
};

// Answers each request the user agent sends with what the test's script says.
class ScriptedServer
{
public:
    using Script = std::function<void(const SipMessage &request, QWebSocket &socket)>;

    // Sets up TLS and the subprotocol before listening, so that the first connection already meets
    // them. The handlers then run in the test's own thread, whenever a wait spins the event loop.
    ScriptedServer()
        : m_server(QStringLiteral("scripted"), QWebSocketServer::SecureMode)
    {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(
            QSslCertificate::fromPath(KamailioFixture::caDir() + u"/server.pem").value(0));
        QFile keyFile(KamailioFixture::caDir() + u"/server.key");
        keyFile.open(QIODevice::ReadOnly);
        ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone); // the client presents no certificate
        m_server.setSslConfiguration(ssl);
        // SIP over WebSocket is negotiated as the subprotocol "sip"; without it here the two sides
        // would agree on none.
        m_server.setSupportedSubprotocols({QStringLiteral("sip")});
        // Port 0 lets the system choose a free port, which port() then reports, so tests can run
        // side by side without a fixed number to clash on.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            // The socket is a child of the server and is deleted with it. m_socket follows the
            // newest connection, so after a reconnect it points at the new one, while the script
            // gets the socket the request came from.
            QWebSocket *socket = m_server.nextPendingConnection();
            m_socket = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived,
                             [this, socket](const QString &text) {
                                 const auto request = SipMessage::parse(text.toUtf8());
                                 if (request && request->isResponse())
                                     responses.push_back(*request);
                                 if (request && request->isRequest()) {
                                     // Stored before the script runs, so the script's answer can
                                     // never be seen without its request. An empty script leaves
                                     // requests unanswered, which is why it is tested before the
                                     // call.
                                     requests.push_back(*request);
                                     if (script)
                                         script(*request, *socket);
                                 }
                             });
        });
    }

    int port() const { return m_server.serverPort(); }
    // Builds the answer from the request's own Via, From, Call-ID and CSeq, which the user agent
    // needs to match it to its transaction. The To tag is appended unconditionally, so this fits
    // requests whose To has no tag yet, such as a REGISTER.
    static void reply(QWebSocket &socket, const SipMessage &request, int code,
                      const QString &reason, const QStringList &headers = {})
    {
        SipMessage response = SipMessage::response(code, reason);
        for (const QString &via : request.headerValues(u"Via"))
            response.addHeader(QStringLiteral("Via"), via);
        response.addHeader(QStringLiteral("From"), request.header(u"From"));
        response.addHeader(QStringLiteral("To"), request.header(u"To") + u";tag=srv");
        response.addHeader(QStringLiteral("Call-ID"), request.callId());
        response.addHeader(QStringLiteral("CSeq"), request.header(u"CSeq"));
        // Splits at the first colon alone: "Contact: sip:a@h" gives "Contact" and "sip:a@h", with
        // the colon of the URI kept.
        for (const QString &line : headers)
            response.addHeader(line.section(u':', 0, 0), line.section(u':', 1).trimmed());
        socket.sendTextMessage(QString::fromUtf8(response.toBytes()));
    }

    Script script;
    std::vector<SipMessage> requests;
    std::vector<SipMessage> responses;
    QPointer<QWebSocket> m_socket;

private:
    // Declared last and so destroyed first: the sockets it owns go while the vectors and the
    // script their handlers use still exist.
    QWebSocketServer m_server;
};

class SipScriptedServer : public ::testing::Test
{
protected:
    // Makes a new user agent on each call, which replaces the one before. A failed assertion in
    // here leaves just this function, so callers go on to their own wait, which then fails.
    void start()
    {
        SipUserAgentSettings s;
        s.webSocketUrl = QUrl(u"wss://127.0.0.1:" + QString::number(server.port()));
        s.uri = u"sip:alice@127.0.0.1:" + QString::number(server.port());
        s.contactUri = s.uri + u";transport=ws";
        s.authorizationUser = QStringLiteral("alice");
        s.password = QStringLiteral("alice-secret");
        s.caCertificates = KamailioFixture::testCa();
        // A REGISTER that gets no answer fails after these 3 s, inside the waits of the tests.
        s.transactionTimeoutMs = 3000;
        ua = std::make_unique<SipUserAgent>(media);
        ua->setListener(&recorder);
        ASSERT_TRUE(ua->start(s));
    }
    bool waitRegistered()
    {
        return QTest::qWaitFor(
            [this] {
                return !recorder.registrations.empty()
                       && recorder.registrations.back().first == SipRegistrationState::Registered;
            },
            5000);
    }

    ScriptedServer server;
    FakeMediaSessionFactory media;
    Recorder recorder;
    // Declared last so that it is destroyed first, before the media factory and the recorder it
    // refers to.
    std::unique_ptr<SipUserAgent> ua;
};

TEST_F(SipScriptedServer, IntervalTooBriefIsRetriedWithMinExpires)
{
    // The first REGISTER asks for 600 s and gets 423 with a minimum of 1200; the next must ask for
    // 1200 in both Expires and Contact. A client that repeated 600 would be refused again, and the
    // count of two requests below would fail.
    server.script = [](const SipMessage &request, QWebSocket &socket) {
        if (request.header(u"Expires") == u"600")
            ScriptedServer::reply(socket, request, 423, QStringLiteral("Interval Too Brief"),
                                  {QStringLiteral("Min-Expires: 1200")});
        else
            ScriptedServer::reply(socket, request, 200, QStringLiteral("OK"),
                                  {u"Contact: " + request.header(u"Contact")});
    };
    start();
    ASSERT_TRUE(waitRegistered());
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[1].header(u"Expires"), u"1200");
    EXPECT_TRUE(server.requests[1].header(u"Contact").endsWith(u";expires=1200"));
}

TEST_F(SipScriptedServer, StaleNonceIsAnsweredAgain)
{
    int challenges = 0;
    server.script = [&](const SipMessage &request, QWebSocket &socket) {
        // First request: nonce n1, no stale flag, counter to 1. Second: the flag is set from the
        // old counter, the nonce is n2, counter to 2. Third: 200. The flag tells the client that
        // its nonce had expired, not that the password was wrong.
        if (challenges < 2) {
            const QString stale = challenges == 1 ? QStringLiteral(", stale=true") : QString();
            ++challenges;
            ScriptedServer::reply(socket, request, 401, QStringLiteral("Unauthorized"),
                                  {u"WWW-Authenticate: Digest realm=\"t\", nonce=\"n"
                                   + QString::number(challenges) + u"\", qop=\"auth\"" + stale});
        } else {
            ScriptedServer::reply(socket, request, 200, QStringLiteral("OK"));
        }
    };
    start();
    ASSERT_TRUE(waitRegistered());
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_TRUE(server.requests[2].header(u"Authorization").contains(u"nonce=\"n2\""));
    // The count belongs to a nonce, so it starts at 1 again for n2 although this is the second
    // digest sent.
    EXPECT_TRUE(server.requests[2].header(u"Authorization").contains(u"nc=00000001"));
}

// Junk from the server (malformed messages, requests without the headers a reply needs, a frame
// larger than any SIP message) is dropped or refused; the user agent keeps going.
TEST_F(SipScriptedServer, SurvivesJunkFromTheServer)
{
    // The junk goes out ahead of the 200 on the same connection, so the user agent has to get past
    // all of it before it can register. The NOTIFY claims 99 bytes and carries 5.
    server.script = [](const SipMessage &request, QWebSocket &socket) {
        socket.sendTextMessage(QStringLiteral("SIP/2.0 200"));
        socket.sendTextMessage(QStringLiteral("\r\n\r\n"));
        socket.sendTextMessage(
            QStringLiteral("NOTIFY sip:alice@x SIP/2.0\r\nContent-Length: 99\r\n\r\nshort"));
        socket.sendTextMessage(
            QStringLiteral("OPTIONS sip:alice@x SIP/2.0\r\nVia: SIP/2.0/WSS x;branch=z9hG4bKj\r\n"
                           "From: <sip:x@x>;tag=1\r\nTo: <sip:alice@x>\r\nCall-ID: j\r\n"
                           "CSeq: 1 INVITE\r\n\r\n"));
        socket.sendBinaryMessage(QByteArray(3, '\xff'));
        ScriptedServer::reply(socket, request, 200, QStringLiteral("OK"));
    };
    start();
    ASSERT_TRUE(waitRegistered());
    // The OPTIONS whose CSeq names another method got a 400.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.responses.empty(); }, 3000));
    EXPECT_EQ(server.responses[0].statusCode(), 400);

    // A frame far larger than any SIP message closes that connection; the next one registers
    // again.
    ASSERT_TRUE(server.m_socket);
    server.m_socket->sendTextMessage(QString(int(4 * SipMessage::kMaxMessageSize) + 1024, u'x'));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Both halves are needed: the Registered event of the first connection could still be
            // the last one when the second connection is made.
            return std::count(recorder.transports.begin(), recorder.transports.end(),
                              SipTransportState::Connected)
                       >= 2
                   && recorder.registrations.back().first == SipRegistrationState::Registered;
        },
        8000));
    EXPECT_NE(std::find(recorder.transports.begin(), recorder.transports.end(),
                        SipTransportState::Disconnected),
              recorder.transports.end());
}

// Requests the user agent cannot take as they stand are answered, not dropped in silence,
// wherever a Via says where the answer goes.
struct BadRequestCase
{
    const char *name;
    std::function<QString()> request;
    int expected;
};
void PrintTo(const BadRequestCase &c, std::ostream *os)
{
    *os << c.name;
}
class SipBadRequests : public SipScriptedServer,
                       public ::testing::WithParamInterface<BadRequestCase>
{};

// Request line, Via and CSeq are supplied, so a case chooses which of the other headers to leave
// out. The headers passed in must end with their own line break, since CSeq follows directly.
QString optionsWith(const QString &headers, const QString &cseq = QStringLiteral("1 OPTIONS"))
{
    return u"OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/WSS x;branch=z9hG4bKbad\r\n"
           + headers + u"CSeq: " + cseq + u"\r\n\r\n";
}
const QString kFrom = QStringLiteral("From: <sip:x@x>;tag=1\r\n");
const QString kTo = QStringLiteral("To: <sip:alice@x>\r\n");
const QString kCallId = QStringLiteral("Call-ID: bad1\r\n");

TEST_P(SipBadRequests, AreAnswered)
{
    server.script = [](const SipMessage &request, QWebSocket &socket) {
        ScriptedServer::reply(socket, request, 200, QStringLiteral("OK"));
    };
    start();
    ASSERT_TRUE(waitRegistered());
    ASSERT_TRUE(server.m_socket);
    server.m_socket->sendTextMessage(GetParam().request());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.responses.empty(); }, 3000));
    EXPECT_EQ(server.responses[0].statusCode(), GetParam().expected);
    EXPECT_EQ(server.responses[0].topViaBranch(), u"z9hG4bKbad");
    EXPECT_TRUE(ua->isConnected());
}

// 4294967296 is 2^32 and does not fit 32 bits; 2147483648 is 2^31, which fits but lies one past
// the largest CSeq that SIP allows.
INSTANTIATE_TEST_SUITE_P(
    Cases, SipBadRequests,
    ::testing::Values(
        BadRequestCase{"NoCallId", [] { return optionsWith(kFrom + kTo); }, 400},
        BadRequestCase{"NoFrom", [] { return optionsWith(kTo + kCallId); }, 400},
        BadRequestCase{"NoTo", [] { return optionsWith(kFrom + kCallId); }, 400},
        BadRequestCase{"CSeqBeyond32Bits",
                       [] { return optionsWith(kFrom + kTo + kCallId, u"4294967296 OPTIONS"_qs); },
                       400},
        BadRequestCase{"CSeqFrom2To31",
                       [] { return optionsWith(kFrom + kTo + kCallId, u"2147483648 OPTIONS"_qs); },
                       400},
        BadRequestCase{"HundredsOfHeaders",
                       [] {
                           QString many;
                           // Together with Via, From, To, Call-ID and CSeq this makes 405 headers.
                           // The fillers stand before CSeq, but the Via comes first, and the 400
                           // has to carry its branch.
                           for (int i = 0; i < 400; ++i)
                               many += u"X-Filler-" + QString::number(i) + u": v\r\n";
                           return optionsWith(kFrom + kTo + kCallId + many);
                       },
                       400},
        BadRequestCase{"OverTheSizeLimit",
                       []() -> QString {
                           // The body alone fills the limit and the headers push the message over
                           // it. The frame stays far below the size that closes the connection in
                           // the junk test, so a 513 can still be sent.
                           const QString body(int(SipMessage::kMaxMessageSize), u'b');
                           return u"MESSAGE sip:alice@127.0.0.1 SIP/2.0\r\n"
                                  u"Via: SIP/2.0/WSS x;branch=z9hG4bKbad\r\n"
                                  + kFrom + kTo + kCallId + u"CSeq: 1 MESSAGE\r\n"
                                  + u"Content-Type: text/plain\r\n\r\n" + body;
                       },
                       513}),
    [](const auto &info) { return std::string(info.param.name); });

// An outsized challenge is not answered: the registration fails instead of sending credentials
// computed over it.
TEST_F(SipScriptedServer, OutsizedNonceIsNotAnswered)
{
    for (const int size : {2 * 1024, 100 * 1024}) {
        // The fixture lives through both passes, so leftovers of the first would satisfy the wait
        // and spoil the count of the second.
        server.requests.clear();
        recorder.registrations.clear();
        server.script = [size](const SipMessage &request, QWebSocket &socket) {
            ScriptedServer::reply(
                socket, request, 401, QStringLiteral("Unauthorized"),
                {u"WWW-Authenticate: Digest realm=\"t\", nonce=\"" + QString(size, u'n') + u"\""});
        };
        start();
        // The outsized one is not even read: its REGISTER fails by time-out (3 s here).
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.registrations.empty(); }, 15000))
            << size;
        EXPECT_EQ(recorder.registrations.back().first, SipRegistrationState::RegistrationFailed);
        EXPECT_EQ(server.requests.size(), 1u) << size << ": no REGISTER with credentials";
        ua->stop();
    }
}

// An offer no session could use is refused at once with 488, before anything rings.
struct OfferCase
{
    // The media lines complete an SDP offer whose session part is the same for each case; the
    // expected status is 180 for an offer that rings and 488 for one that is refused.
    const char *name;
    const char *media;
    int expected;
};
void PrintTo(const OfferCase &c, std::ostream *os)
{
    *os << c.name;
}
class SipOffers : public SipScriptedServer, public ::testing::WithParamInterface<OfferCase>
{};

TEST_P(SipOffers, UnusableOnesAreRefusedBeforeRinging)
{
    server.script = [](const SipMessage &request, QWebSocket &socket) {
        ScriptedServer::reply(socket, request, 200, QStringLiteral("OK"));
    };
    start();
    ASSERT_TRUE(waitRegistered());
    const QString sdp = u"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        + QString::fromLatin1(GetParam().media);
    const QString invite = u"INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
                           u"Via: SIP/2.0/WSS x;branch=z9hG4bKinv\r\n"
                           + kFrom + kTo + u"Call-ID: offer1\r\nCSeq: 1 INVITE\r\n"
                           + u"Contact: <sip:x@127.0.0.1;transport=ws>\r\n"
                           + u"Content-Type: application/sdp\r\n\r\n" + sdp;
    server.m_socket->sendTextMessage(invite);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.responses.empty(); }, 3000));
    // The first response counts: a provisional 100 sent ahead of the 180 would make the usable
    // case fail.
    EXPECT_EQ(server.responses[0].statusCode(), GetParam().expected);
}

// The usable offer is the control that shows the shared text is acceptable. 70000 is over the port
// limit of 65535, 99999999999 does not fit 32 bits, and the case without media leaves an SDP with
// no m= line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SipOffers,
    ::testing::Values(
        OfferCase{"Usable", "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n",
                  180},
        OfferCase{"PortBeyondRange",
                  "m=audio 70000 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n", 488},
        OfferCase{"ZeroClockRate", "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/0/2\r\n",
                  488},
        OfferCase{"HugeClockRate",
                  "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/99999999999/2\r\n", 488},
        OfferCase{"NoMedia", "", 488}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
