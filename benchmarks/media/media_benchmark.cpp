// Media benchmark: time from an offer to the first decoded audio of a call on loopback (host
// candidates only) with a breakdown of the steps, the first call of the process beside the later
// ones, the memory over many calls in a row, and the processor time one call's media costs (by
// thread, and beside the same audio work in GStreamer's plain elements, the stack's floor). Prints
// its figures beside their targets; asserts nothing.
//
//   media_benchmark [--calls N] [--seconds S] [--in-a-row R] [--no-sound-server]
//                   [--warm-up certificate|line|calls] [--plain-warm-up]
//                   [--room-latency-ms L] [--heap-arenas N] [--room-settle-ms M]
//                   [--card-microphone P] [--shared-memory]
//
// --heap-arenas N limits glibc's heap arenas to N (mallopt M_ARENA_MAX), to compare; by default
// glibc's own limit (eight per core) holds, as in the application. Two arenas cut the growth over
// calls by about a third, but slowed the signed-in start's registration by ~100 ms (the warm-up's
// key generation and the TLS handshake then share an arena's lock) and saved no idle memory.
// Beside the memory over calls it prints what changed from the first call to the last: threads,
// glibc's arenas and heap (in use, free), and the resident memory by mapping. Measured so far: the
// growth sits in the allocator's anonymous mappings while heaptrack finds the live heap nearly the
// same after call 2 and call 10 (+60 kB): pages the allocator keeps, not objects the calls leave.
// --warm-up: what is readied before the first call. "line" (the default) is what the application
// readies when a SIP line registers (certificate, RTP, Opus, DTLS, SRTP, the sound server); the
// rest (ICE) then loads when a call is near, at the latest when its session is made: the first
// call here starts at once, the worst case (a call started from a list, no number dialled).
// "calls" readies everything ahead, as when a ringing INVITE or dialling gave it time;
// "certificate" (or --plain-warm-up) only the certificate: what readying for calls saves.
// By default both ends capture from and play into a private PulseAudio server (a tone played into a
// null sink is the microphone, a null sink the speaker), as the application does; --no-sound-server
// feeds a tone and discards what is received instead. --card-microphone P makes the microphone
// deliver as a sound card does, in whole periods of P ms (a pipe source that a player fills one
// period at a time), where the default microphone, a null sink's monitor, hands its audio on in
// the many small pieces its player's blocks are rendered in. --shared-memory lets the sound server
// hand its clients their audio through shared memory, as a desktop's server does, where the
// private server otherwise sends it through its socket. Every wait runs the event loop until the
// awaited signal arrives (no polling), so the figures hold no time of the benchmark's own. Build it
// in a Release tree for figures that mean something.
#include "await_task.h"
#include "media/media_engine.h"
#include "media/webrtc_media_session.h"
#include "pulse_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <gst/gst.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using Direction = MediaSession::Direction;

namespace {

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2])
                             : QStringLiteral("?");
}

// "<key>:   <n> kB" of one of this process's /proc files, in MB.
double procMb(const char *file, const char *key)
{
    QFile f(u"/proc/self/" + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key)) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts[1].toDouble() / 1024.0 : 0;
        }
    }
    return 0;
}

// Where the resident memory lies: resident kB by mapping (files by name; "[heap]", "[stack]";
// anonymous mappings as "anonymous"), the live threads and glibc's heap (arenas, in use, free).
struct MemorySnapshot
{
    std::map<QString, double> residentKb;
    int threads = 0;
    int arenas = 0;
    double heapInUseKb = 0;
    double heapFreeKb = 0;
    double heapMappedKb = 0; // large blocks glibc mmaps on their own
};

MemorySnapshot memorySnapshot()
{
    MemorySnapshot out;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (smaps.open(QIODevice::ReadOnly)) {
        QString current;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.isEmpty() || parts[0].isEmpty())
                continue;
            if (parts[0].contains('-') && !parts[0].endsWith(':')) {
                current = parts.size() >= 6 ? QString::fromUtf8(parts[5]).section(u'/', -1)
                                            : QStringLiteral("anonymous");
            } else if (parts[0] == "Rss:" && parts.size() >= 2) {
                out.residentKb[current] += parts[1].toDouble();
            }
        }
    }
    out.threads = int(QDir(QStringLiteral("/proc/self/task"))
                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                          .size());
    const struct mallinfo2 info = mallinfo2();
    out.heapInUseKb = double(info.uordblks) / 1024.0;
    out.heapFreeKb = double(info.fordblks) / 1024.0;
    out.heapMappedKb = double(info.hblkhd) / 1024.0;
    char *buffer = nullptr;
    size_t size = 0;
    if (FILE *stream = open_memstream(&buffer, &size)) {
        malloc_info(0, stream);
        std::fclose(stream);
        out.arenas = int(QByteArray(buffer, qsizetype(size)).count("<heap nr="));
        std::free(buffer);
    }
    return out;
}

// What changed between two snapshots, largest first (mappings that moved by 64 kB or more).
void printMemoryChange(const MemorySnapshot &a, const MemorySnapshot &b)
{
    std::printf("  threads %d -> %d, heap arenas %d -> %d; heap in use %.1f -> %.1f MB, free in "
                "arenas %.1f -> %.1f MB, mapped blocks %.1f -> %.1f MB\n",
                a.threads, b.threads, a.arenas, b.arenas, a.heapInUseKb / 1024,
                b.heapInUseKb / 1024, a.heapFreeKb / 1024, b.heapFreeKb / 1024,
                a.heapMappedKb / 1024, b.heapMappedKb / 1024);
    std::vector<std::pair<double, QString>> changes;
    for (const auto &[name, kb] : b.residentKb) {
        const auto before = a.residentKb.find(name);
        changes.emplace_back(kb - (before == a.residentKb.end() ? 0 : before->second), name);
    }
    for (const auto &[name, kb] : a.residentKb)
        if (!b.residentKb.count(name))
            changes.emplace_back(-kb, name);
    std::sort(changes.begin(), changes.end(),
              [](const auto &x, const auto &y) { return std::abs(x.first) > std::abs(y.first); });
    std::printf("  resident change by mapping, MB:");
    for (const auto &[kb, name] : changes)
        if (std::abs(kb) >= 64)
            std::printf(" %s %+.2f;", qPrintable(name), kb / 1024);
    std::printf("\n");
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds so far of this process's threads, by thread name (digits dropped, so that
// the threads of every call add up under one name); kernel time alone when kernelOnly (mostly the
// wake-ups' system calls and switches, where user time is the elements' own work).
std::map<QString, double> cpuByThread(bool kernelOnly = false)
{
    std::map<QString, double> out;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile stat(u"/proc/self/task/" + tid + u"/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        QString name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
        name.remove(QRegularExpression(QStringLiteral("[0-9]+")));
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        if (fields.size() > 12)
            out[name] += ((kernelOnly ? 0.0 : fields[11].toDouble()) + fields[12].toDouble()) / tick;
    }
    return out;
}

// Context switches so far (voluntary and not) of this process's threads, by thread name as above:
// what each thread's wake-ups cost is mostly the switching, not its work.
std::map<QString, double> switchesByThread()
{
    std::map<QString, double> out;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile status(u"/proc/self/task/" + tid + u"/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        double switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.contains("ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
        name.remove(QRegularExpression(QStringLiteral("[0-9]+")));
        out[name] += switches;
    }
    return out;
}

// Runs the event loop until task ends (at most timeoutMs) and gives its value or rethrows its
// error; the loop leaves as soon as the task ends.
template<typename T>
T awaitOnLoop(QCoro::Task<T> task, int timeoutMs = 20000)
{
    QEventLoop loop;
    auto state = std::make_shared<await_detail::State>();
    auto slot = std::make_shared<await_detail::Slot<T>>();
    QPointer<QEventLoop> guard(&loop);
    auto body = [](QCoro::Task<T> t, std::shared_ptr<await_detail::State> s,
                   std::shared_ptr<await_detail::Slot<T>> v,
                   QPointer<QEventLoop> l) -> QCoro::Task<> {
        co_await await_detail::drive<T>(std::move(t), s, v);
        if (l)
            l->quit();
    };
    auto runner = body(std::move(task), state, slot, guard);
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("the awaited task did not end in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*slot->value);
}

template<typename S>
constexpr bool hasTimeline = requires(const S &s) { s.timeline(); };
template<typename S>
constexpr bool hasLiveCount = requires { S::livePipelines(); };

template<typename S>
void printLivePipelines(size_t calls)
{
    if constexpr (hasLiveCount<S>)
        std::printf("  call pipelines not freed after %zu closed calls: %d\n", calls,
                    S::livePipelines());
}

struct Call
{
    std::unique_ptr<WebRtcMediaSession> offerer;
    std::unique_ptr<WebRtcMediaSession> answerer;
};

// One set-up: the named steps in milliseconds from the start of the offer (negative: not reached).
using Steps = std::vector<std::pair<const char *, double>>;

struct Setup
{
    double heardAtAnswerer = -1;
    double heardAtOfferer = -1;
    Steps steps;
    [[nodiscard]] double heardAtBoth() const
    {
        return heardAtAnswerer < 0 || heardAtOfferer < 0 ? -1
                                                         : std::max(heardAtAnswerer, heardAtOfferer);
    }
};

// What the benchmark itself saw, in ms from the start of the offer.
struct Seen
{
    double offerMade, answerMade, answerTaken, verified, heard;
};

// The steps of one set-up: the engine's own timeline where it has one.
template<typename S>
Steps stepsOf(const S &offerer, const S &answerer, qint64 t0, Seen seen)
{
    auto since = [t0](qint64 at) { return at > 0 ? double(at - t0) / 1e6 : -1.0; };
    if constexpr (hasTimeline<S>) {
        const auto o = offerer.timeline();
        const auto a = answerer.timeline();
        return {
            {"offerer: pipeline built", since(o.pipelineBuilt)},
            {"offerer: capture caps at webrtcbin", since(o.captureReady)},
            {"offerer: offer created", since(o.described)},
            {"offerer: candidates gathered, offer made", since(o.gathered)},
            {"(benchmark) offer in hand", seen.offerMade},
            {"answerer: pipeline built", since(a.pipelineBuilt)},
            {"answerer: capture caps at webrtcbin", since(a.captureReady)},
            {"answerer: offer taken", since(a.remoteSet)},
            {"answerer: answer created", since(a.described)},
            {"answerer: candidates gathered, answer made", since(a.gathered)},
            {"(benchmark) answer in hand", seen.answerMade},
            {"offerer: microphone's first audio", since(o.firstCaptured)},
            {"answerer: microphone's first audio", since(a.firstCaptured)},
            {"offerer: answer taken", since(o.remoteSet)},
            {"answerer: ICE connected", since(a.iceConnected)},
            {"offerer: ICE connected", since(o.iceConnected)},
            {"answerer: DTLS connected", since(a.dtlsConnected)},
            {"offerer: DTLS connected", since(o.dtlsConnected)},
            {"both ends verified the peer's certificate", seen.verified},
            {"answerer: first packet sent", since(a.firstSent)},
            {"offerer: first packet sent", since(o.firstSent)},
            {"answerer: first packet received", since(a.firstReceived)},
            {"offerer: first packet received", since(o.firstReceived)},
            {"answerer: first audio decoded", since(a.firstDecoded)},
            {"offerer: first audio decoded", since(o.firstDecoded)},
            {"(benchmark) both ends heard, signals on the loop", seen.heard},
        };
    } else {
        return {
            {"offer made", seen.offerMade},
            {"answer made", seen.answerMade},
            {"answer taken", seen.answerTaken},
            {"both ends verified the peer's certificate", seen.verified},
            {"both ends heard", seen.heard},
        };
    }
}

// The engine's warm-up for calls where it has one (unless plain), else its plain warm-up.
enum class WarmUp { Certificate, Line, Calls };

// The engine's warm-up of that level, waited for.
void warmForCalls(MediaEngine &engine, WarmUp level)
{
    QEventLoop loop;
    switch (level) {
    case WarmUp::Certificate:
        QObject::connect(&engine, &MediaEngine::warmedUp, &loop, &QEventLoop::quit);
        engine.warmUp();
        if (engine.isWarm())
            return;
        break;
    case WarmUp::Line:
        QObject::connect(&engine, &MediaEngine::lineWarmedUp, &loop, &QEventLoop::quit);
        engine.warmUpLine();
        if (engine.isReadyForLine())
            return;
        break;
    case WarmUp::Calls:
        QObject::connect(&engine, &MediaEngine::callsWarmedUp, &loop, &QEventLoop::quit);
        engine.warmUpCalls();
        if (engine.isReadyForCalls())
            return;
        break;
    }
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sets a call up and gives where its time went.
Setup connect(MediaEngine &engine, Call &call)
{
    MediaSessionOptions options;
    call.offerer = engine.createSession(options);
    call.answerer = engine.createSession(options);
    Setup setup;
    const qint64 t0 = monotonicNs();
    auto since = [t0](qint64 at) { return at > 0 ? double(at - t0) / 1e6 : -1.0; };
    auto now = [&] { return since(monotonicNs()); };
    double verified = -1;
    QEventLoop heard;
    auto check = [&] {
        if (setup.heardAtAnswerer >= 0 && setup.heardAtOfferer >= 0)
            heard.quit();
    };
    QObject::connect(call.answerer.get(), &WebRtcMediaSession::firstAudioDecoded, [&] {
        setup.heardAtAnswerer = now();
        check();
    });
    QObject::connect(call.offerer.get(), &WebRtcMediaSession::firstAudioDecoded, [&] {
        setup.heardAtOfferer = now();
        check();
    });
    for (WebRtcMediaSession *s : {call.offerer.get(), call.answerer.get()})
        QObject::connect(s, &MediaSession::failed, [s, &call](const QString &reason) {
            std::fprintf(stderr, "the %s's media failed: %s\n",
                         s == call.offerer.get() ? "offerer" : "answerer", qPrintable(reason));
        });
    for (WebRtcMediaSession *s : {call.offerer.get(), call.answerer.get()})
        QObject::connect(s, &WebRtcMediaSession::mediaVerified, [&] {
            if (call.offerer->isVerified() && call.answerer->isVerified())
                verified = now();
        });

    const QString offer = awaitOnLoop(call.offerer->createOffer(Direction::SendRecv));
    const double offerMade = now();
    const QString answer = awaitOnLoop(call.answerer->createAnswer(offer, Direction::SendRecv));
    const double answerMade = now();
    if (qEnvironmentVariableIsSet("TPX_BENCH_SDP"))
        std::fprintf(stderr, "offer:\n%s\nanswer:\n%s\n", qPrintable(offer), qPrintable(answer));
    awaitOnLoop(call.offerer->setRemoteAnswer(answer));
    const double answerTaken = now();
    if (setup.heardAtAnswerer < 0 || setup.heardAtOfferer < 0) {
        QTimer::singleShot(10000, &heard, &QEventLoop::quit);
        heard.exec();
    }
    if (setup.heardAtBoth() < 0)
        std::fprintf(stderr, "a call gave no audio within 10 s (heard at the answerer %d, at the "
                             "offerer %d; ICE %s)\n",
                     int(setup.heardAtAnswerer >= 0), int(setup.heardAtOfferer >= 0),
                     call.offerer->isVerified() && call.answerer->isVerified() ? "and DTLS done"
                                                                               : "or DTLS not done");
    if (setup.heardAtBoth() < 0) {
        const auto o = call.offerer->counters();
        const auto a = call.answerer->counters();
        std::fprintf(stderr, "  offerer sent %llu received %llu decoded %llu; answerer sent %llu "
                             "received %llu decoded %llu\n",
                     (unsigned long long)o.sentPackets, (unsigned long long)o.receivedPackets,
                     (unsigned long long)o.decodedBuffers, (unsigned long long)a.sentPackets,
                     (unsigned long long)a.receivedPackets, (unsigned long long)a.decodedBuffers);
    }
    QObject::disconnect(call.answerer.get(), nullptr, nullptr, nullptr);
    QObject::disconnect(call.offerer.get(), nullptr, nullptr, nullptr);

    setup.steps = stepsOf(*call.offerer, *call.answerer, t0,
                          {offerMade, answerMade, answerTaken, verified, setup.heardAtBoth()});
    return setup;
}

double percentile(std::vector<double> v, double p)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}
double median(const std::vector<double> &v)
{
    return percentile(v, 0.5);
}
double worst(const std::vector<double> &v)
{
    return percentile(v, 1.0);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void closeCall(Call &call)
{
    call.offerer->close();
    call.answerer->close();
    call.offerer.reset();
    call.answerer.reset();
}

} // namespace

// The reference for the processor time of a call's end: the same audio work in GStreamer's
// plain elements (a test tone, Opus encode, RTP, SRTP, a loopback UDP send, then receive, SRTP,
// jitter buffer and decode), without the sound server, ICE, DTLS, the RTP session and WebRTC's
// send chain. What the call costs beyond it is the price of those; the reference itself is the
// floor of this stack on the machine. -1 when an element is missing.
double plainElementsPercent(int seconds)
{
    const QString key = QStringLiteral("0123456789abcdef").repeated(4).left(60);
    const QString launch
        = u"audiotestsrc is-live=true samplesperbuffer=960 ! "
          u"audio/x-raw,rate=48000,channels=1,format=S16LE ! "
          u"opusenc bitrate=32000 complexity=5 ! rtpopuspay pt=96 ssrc=1111 ! "
          u"application/x-rtp,ssrc=(uint)1111 ! srtpenc key=" + key
          + u" rtp-cipher=aes-128-icm rtp-auth=hmac-sha1-80 rtcp-cipher=aes-128-icm "
            u"rtcp-auth=hmac-sha1-80 ! udpsink name=out host=127.0.0.1 sync=false async=false "
            u"udpsrc name=in address=127.0.0.1 port=0 caps=\"application/x-srtp,media=audio,"
            u"clock-rate=48000,encoding-name=OPUS,payload=96,ssrc=(uint)1111,roc=(uint)0,"
            u"srtp-key=(buffer)" + key
          + u",srtp-cipher=aes-128-icm,srtp-auth=hmac-sha1-80,srtcp-cipher=aes-128-icm,"
            u"srtcp-auth=hmac-sha1-80\" ! srtpdec ! rtpjitterbuffer latency=60 ! rtpopusdepay "
            u"! opusdec ! fakesink sync=true";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(launch.toUtf8().constData(), &error);
    if (!pipeline || error) {
        std::printf("  (the plain elements' reference could not be built: %s)\n",
                    error ? error->message : "no pipeline");
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return -1;
    }
    // The receiver binds a free port when it opens; the sender then aims at it.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    GstElement *in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    int port = 0;
    g_object_get(in, "port", &port, nullptr);
    g_object_set(out, "port", port, nullptr);
    gst_object_unref(in);
    gst_object_unref(out);
    double percent = -1;
    if (port > 0) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        settle(1000);
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        settle(seconds * 1000);
        percent = 100.0 * (cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return percent;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int calls = 1;
    int seconds = 10;
    int inARow = 50;
    bool soundServer = true;
    WarmUp warmUp = WarmUp::Line;
    int roomLatencyMs = 10; // gst-launch's pulsesink default
    int heapArenas = 0; // glibc's default, as the application
    int roomSettleMs = 2500;
    int cardPeriodMs = 0; // 0: the room's monitor is the microphone
    bool sharedMemory = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--calls" && i + 1 < args.size())
            calls = std::max(1, args[++i].toInt());
        else if (args[i] == u"--seconds" && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if ((args[i] == u"--in-a-row" || args[i] == u"--rounds") && i + 1 < args.size())
            inARow = std::max(2, args[++i].toInt());
        else if (args[i] == u"--no-sound-server")
            soundServer = false;
        else if (args[i] == u"--plain-warm-up")
            warmUp = WarmUp::Certificate;
        else if (args[i] == u"--warm-up" && i + 1 < args.size()) {
            const QString level = args[++i];
            warmUp = level == u"calls"         ? WarmUp::Calls
                     : level == u"certificate" ? WarmUp::Certificate
                                               : WarmUp::Line;
        }
        else if (args[i] == u"--room-latency-ms" && i + 1 < args.size())
            roomLatencyMs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--heap-arenas" && i + 1 < args.size())
            heapArenas = std::max(0, args[++i].toInt());
        else if (args[i] == u"--shared-memory")
            sharedMemory = true;
        else if (args[i] == u"--card-microphone" && i + 1 < args.size())
            cardPeriodMs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--room-settle-ms" && i + 1 < args.size())
            roomSettleMs = std::max(0, args[++i].toInt());
    }
    if (heapArenas > 0)
        mallopt(M_ARENA_MAX, heapArenas);
    const qint64 processStart = monotonicNs();

    PulseServer pulse;
    QTemporaryDir cardFifo;
    MediaEngineOptions options;
    options.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    if (soundServer) {
        // The microphone hears a tone played into a null sink (the server's own sine and null
        // sources answer only in two-second chunks).
        QStringList modules{QStringLiteral("module-null-sink sink_name=speaker"),
                            QStringLiteral("module-null-sink sink_name=room")};
        if (cardPeriodMs > 0)
            modules
                << u"module-pipe-source source_name=mic format=s16le rate=48000 channels=1 file="
                       + cardFifo.filePath(u"card"_qs);
        else
            modules << QStringLiteral("module-remap-source master=room.monitor source_name=mic");
        pulse.setSharedMemory(sharedMemory);
        if (!pulse.start(modules)) {
            std::fprintf(stderr, "no private sound server: %s\n", qPrintable(pulse.error()));
            return 1;
        }
    } else {
        options.inputToneHz = 440;
        options.discardOutput = true;
    }
    MediaEngine engine(options);
    // The tone plays from a process of its own, so its cost is not counted as the call's.
    QProcess tone;
    tone.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    if (soundServer) {
        // The room's sink renders in blocks of what its player asks for, and the microphone
        // (its monitor) hands them on as they come: the player's latency sets how often a
        // capture wakes up, as a sound card's period does.
        if (cardPeriodMs > 0)
            tone.start(QStringLiteral("gst-launch-1.0"),
                       QStringLiteral("-q audiotestsrc is-live=true wave=sine freq=440 volume=0.4 "
                                      "samplesperbuffer=%1 ! audio/x-raw,format=S16LE,rate=48000,"
                                      "channels=1 ! filesink buffer-mode=unbuffered location=%2")
                           .arg(48 * cardPeriodMs)
                           .arg(cardFifo.filePath(u"card"_qs))
                           .split(u' '));
        else
            tone.start(QStringLiteral("gst-launch-1.0"),
                       QStringLiteral("-q audiotestsrc is-live=true wave=sine freq=440 "
                                      "volume=0.4 ! pulsesink device=room latency-time=%1")
                           .arg(qint64(roomLatencyMs) * 1000)
                           .split(u' '));
        if (!tone.waitForStarted(5000)) {
            std::fprintf(stderr, "gst-launch-1.0 cannot run\n");
            return 1;
        }
        awaitOnLoop(engine.enumerateDevices());
        awaitOnLoop(engine.selectAudioInput({{QStringLiteral("deviceId"), QStringLiteral("mic")}}));
        awaitOnLoop(
            engine.selectAudioOutput({{QStringLiteral("deviceId"), QStringLiteral("speaker")}}));
        // A null sink renders its first blocks in its idle size (up to two seconds) before its
        // player's latency takes hold, so a microphone fed from it gives its first audio only
        // about 1.5 s after the server started: that would be the first call's figure, not the
        // engine's (no sound card does this). The room plays a while before any call.
        settle(roomSettleMs);
    }

    std::printf("media benchmark: loopback, host candidates only, %s; engine %s\n",
                soundServer && cardPeriodMs > 0
                    ? qPrintable(QStringLiteral("private PulseAudio server (a null sink as the "
                                                "speaker, a microphone giving %1 ms periods like "
                                                "a sound card)")
                                     .arg(cardPeriodMs))
                : soundServer
                    ? qPrintable(QStringLiteral("private PulseAudio server (null devices, "
                                                "the room's player at %1 ms, playing %2 ms "
                                                "before the first call)")
                                     .arg(roomLatencyMs)
                                     .arg(roomSettleMs))
                    : "tone input, discarded output",
                hasTimeline<WebRtcMediaSession> ? "with its step timeline" : "without a timeline");
    if (soundServer)
        std::printf("the sound server's audio to its clients: %s\n",
                    sharedMemory ? "through shared memory" : "through its socket");
    std::printf("heap arenas: %s\n",
                heapArenas > 0 ? qPrintable(QString::number(heapArenas)) : "glibc's default");
    std::printf("load average at start: %s\n", qPrintable(loadAverage()));

    // As the application does: warm the engine up once, then calls.
    {
        const qint64 w0 = monotonicNs();
        warmForCalls(engine, warmUp);
        std::printf("%s warm-up (off the event loop), %.0f ms after process start: %.0f ms\n",
                    warmUp == WarmUp::Certificate ? "plain (certificate only)"
                    : warmUp == WarmUp::Line      ? "line's (the rest when the first call starts)"
                                                  : "calls'",
                    double(monotonicNs() - processStart) / 1e6, double(monotonicNs() - w0) / 1e6);
    }
    settle(200);

    // Calls in a row: the first of the process, then the rest; memory after each.
    std::vector<Setup> setups;
    std::vector<double> rss;
    std::vector<double> pss;
    MemorySnapshot afterFirst;
    for (int r = 0; r < inARow; ++r) {
        Call call;
        setups.push_back(connect(engine, call));
        closeCall(call);
        settle(20);
        rss.push_back(procMb("status", "VmRSS:"));
        pss.push_back(procMb("smaps_rollup", "Pss:"));
        if (r == 0)
            afterFirst = memorySnapshot();
    }
    const MemorySnapshot afterLast = memorySnapshot();

    std::vector<double> both;
    std::vector<double> atAnswerer;
    std::vector<double> atOfferer;
    for (size_t i = 1; i < setups.size(); ++i) {
        both.push_back(setups[i].heardAtBoth());
        atAnswerer.push_back(setups[i].heardAtAnswerer);
        atOfferer.push_back(setups[i].heardAtOfferer);
    }
    const std::vector<double> tenth(both.begin(), both.begin() + std::min<size_t>(10, both.size()));
    std::printf("\nload average after the calls: %s\n", qPrintable(loadAverage()));
    std::printf("offer to first decoded audio at both ends (ms)          figure   target\n");
    std::printf("  median of calls 2-%-2zu                                  %6.0f   < 150\n",
                tenth.size() + 1, median(tenth));
    std::printf("  worst of calls 2-%-2zu                                   %6.0f   < 300\n",
                tenth.size() + 1, worst(tenth));
    std::printf("  median / 90th percentile / worst of calls 2-%-3zu  %5.0f / %.0f / %.0f\n",
                setups.size(), median(both), percentile(both, 0.9), worst(both));
    std::printf("  medians at the answering end %.0f, at the offering end %.0f\n",
                median(atAnswerer), median(atOfferer));
    std::printf("  first call of the process (after warm-up)              %6.0f   as the median "
                "(%.0f)\n",
                setups.front().heardAtBoth(), median(both));

    std::printf("\nbreakdown of a set-up, ms from the start of the offer (median of calls 2-%zu;"
                " first call)\n",
                setups.size());
    for (size_t k = 0; k < setups.front().steps.size(); ++k) {
        std::vector<double> v;
        for (size_t i = 1; i < setups.size(); ++i)
            v.push_back(setups[i].steps[k].second);
        std::printf("  %-52s %6.1f   %6.1f\n", setups.front().steps[k].first, median(v),
                    setups.front().steps[k].second);
    }

    // Against the value after the first call: what the first call loads once (plugins, the
    // sound server's connection, the certificate's use) is not growth.
    std::printf("\nmemory over %zu calls in a row, MB (each call set up, heard, closed)\n"
                "                                          RSS      PSS   target\n",
                setups.size());
    auto at = [](const std::vector<double> &v, size_t i) { return v[std::min(i, v.size() - 1)]; };
    std::printf("  after the first call                %8.1f %8.1f\n", rss.front(), pss.front());
    for (size_t i : {size_t(9), size_t(24)})
        if (i + 1 < rss.size())
            std::printf("  after call %-3zu                      %8.1f %8.1f\n", i + 1, at(rss, i),
                        at(pss, i));
    std::printf("  after call %-3zu                      %8.1f %8.1f   within 1 MB of the first"
                " (%s)\n",
                rss.size(), rss.back(), pss.back(),
                std::max(rss.back() - rss.front(), pss.back() - pss.front()) <= 1.0 ? "met"
                                                                                      : "not met");
    std::printf("  growth per call after the first     %8.3f %8.3f   0\n",
                (rss.back() - rss.front()) / double(rss.size() - 1),
                (pss.back() - pss.front()) / double(pss.size() - 1));
    // The second half alone: a store that fills once (allocator arenas, caches) levels off.
    const size_t half = rss.size() / 2;
    if (half >= 1 && rss.size() - half >= 2)
        std::printf("  growth per call, calls %zu-%zu        %8.3f %8.3f\n", half + 1, rss.size(),
                    (rss.back() - rss[half]) / double(rss.size() - 1 - half),
                    (pss.back() - pss[half]) / double(pss.size() - 1 - half));
    std::printf("  from the first call to the last:\n");
    printMemoryChange(afterFirst, afterLast);
    malloc_trim(0);
    std::printf("  after returning free heap to the system (malloc_trim)  %6.1f\n",
                procMb("status", "VmRSS:"));
    printLivePipelines<WebRtcMediaSession>(setups.size());

    // Steady calls: both ends of each call run in this process, so one call's end (what the
    // application runs per call) costs half of a pair.
    std::vector<Call> running(static_cast<size_t>(calls));
    for (Call &call : running)
        connect(engine, call);
    settle(1000);
    const auto threads0 = cpuByThread();
    const auto kernel0 = cpuByThread(true);
    const auto switches0 = switchesByThread();
    struct Audio
    {
        quint64 pieces = 0, frames = 0, played = 0;
    };
    auto captured = [&running] {
        Audio sum;
        for (const Call &call : running)
            for (const auto *s : {call.offerer.get(), call.answerer.get()}) {
                if constexpr (requires { s->counters().capturedPieces; }) {
                    sum.pieces += s->counters().capturedPieces;
                    sum.frames += s->counters().capturedFrames;
                    sum.played += s->counters().playedBytes;
                }
            }
        return sum;
    };
    const auto captured0 = captured();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    settle(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const auto threads1 = cpuByThread();
    const auto kernel1 = cpuByThread(true);
    const auto switches1 = switchesByThread();
    const auto captured1 = captured();
    const double perEnd = 100.0 * cpu / elapsed / (2.0 * calls);
    quint64 decoded = 0;
    for (const Call &call : running)
        decoded
            += call.offerer->counters().decodedBuffers + call.answerer->counters().decodedBuffers;
    std::printf("\nload average during the steady calls: %s\n", qPrintable(loadAverage()));
    std::printf("processor time of one call's media, one end (capture, Opus 32 kbit/s, DTLS-SRTP,\n"
                "  playout), %d call(s) over %.0f s: %.2f %% of one core (target under 3 %%); "
                "%llu buffers decoded\n",
                calls, elapsed, perEnd, static_cast<unsigned long long>(decoded));
    std::vector<std::pair<double, QString>> byThread;
    for (const auto &[name, at] : threads1) {
        const auto before = threads0.find(name);
        const double spent = at - (before == threads0.end() ? 0 : before->second);
        if (spent > 0)
            byThread.emplace_back(100.0 * spent / elapsed / (2.0 * calls), name);
    }
    std::sort(byThread.rbegin(), byThread.rend());
    std::printf("  by thread (%% of a core per end, of which in the kernel):");
    for (const auto &[share, name] : byThread) {
        const auto before = kernel0.find(name);
        const auto after = kernel1.find(name);
        const double kernel = after == kernel1.end()
                                  ? 0
                                  : after->second
                                        - (before == kernel0.end() ? 0 : before->second);
        std::printf(" %s %.2f (%.2f);", qPrintable(name), share,
                    100.0 * kernel / elapsed / (2.0 * calls));
    }
    std::printf("\n");
    std::printf("  wake-ups by thread (context switches a second per end):");
    std::vector<std::pair<double, QString>> wakeUps;
    for (const auto &[name, at] : switches1) {
        const auto before = switches0.find(name);
        const double n = at - (before == switches0.end() ? 0 : before->second);
        if (n > 0)
            wakeUps.emplace_back(n / elapsed / (2.0 * calls), name);
    }
    std::sort(wakeUps.rbegin(), wakeUps.rend());
    for (const auto &[rate, name] : wakeUps)
        std::printf(" %s %.0f;", qPrintable(name), rate);
    std::printf("\n");
    if (captured1.pieces > captured0.pieces)
        std::printf("  the microphone's audio from the sound server: %.0f pieces a second per end, "
                    "gathered into %.0f frames; played: %.0f ms a second per end\n",
                    double(captured1.pieces - captured0.pieces) / elapsed / (2.0 * calls),
                    double(captured1.frames - captured0.frames) / elapsed / (2.0 * calls),
                    double(captured1.played - captured0.played) / 96.0 / elapsed / (2.0 * calls));
    for (Call &call : running)
        closeCall(call);
    if (tone.state() != QProcess::NotRunning) {
        tone.terminate();
        tone.waitForFinished(3000);
    }
    // With the calls closed, this process runs nothing else while the reference is measured.
    settle(500);
    const double plain = plainElementsPercent(seconds);
    if (plain >= 0)
        std::printf("  reference: the same encode, SRTP, send, receive, jitter buffer and decode in "
                    "GStreamer's plain elements\n  (a test tone, no sound server, ICE, DTLS or RTP "
                    "session), one end: %.2f %% of one core; the call's end costs %.2f times that\n",
                    plain, plain > 0 ? perEnd / plain : 0.0);
    // With GStreamer's leaks tracer (GST_TRACERS=leaks), what the calls left behind is listed now.
    if (qEnvironmentVariableIsSet("GST_TRACERS"))
        gst_deinit();
    return 0;
}
