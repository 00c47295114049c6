// Media benchmark: time from an offer to the first decoded audio of a call on loopback (host
// candidates only), and the CPU one call's media costs. Prints its figures; asserts nothing.
//
//   media_benchmark [--calls N] [--seconds S] [--rounds R] [--no-sound-server]
//
// By default both ends capture from and play into a private PulseAudio server (a tone played into a null sink is the microphone, a null sink the speaker),
// as the application does; --no-sound-server feeds a tone and discards what is received instead.
// Build it in a Release tree for figures that mean something.
#include "await_task.h"
#include "media/media_engine.h"
#include "media/webrtc_media_session.h"
#include "pulse_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

using Direction = MediaSession::Direction;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Call
{
    std::unique_ptr<WebRtcMediaSession> offerer;
    std::unique_ptr<WebRtcMediaSession> answerer;
};

// Where the time of a set-up goes, in milliseconds from the start of the offer.
struct Steps
{
    double offerMade = 0;
    double answerMade = 0;
    double answerTaken = 0;
    double verified = -1; // both ends checked the peer's DTLS certificate
};
std::vector<Steps> steps;

// Sets a call up; gives the milliseconds from the start of the offer to the first decoded audio
// at the answerer and at the offerer (negative when none came within the bound).
std::pair<double, double> connect(MediaEngine &engine, Call &call)
{
    MediaSessionOptions options;
    call.offerer = engine.createSession(options);
    call.answerer = engine.createSession(options);
    QElapsedTimer clock;
    double atAnswerer = -1;
    double atOfferer = -1;
    QObject::connect(call.answerer.get(), &WebRtcMediaSession::firstAudioDecoded,
                     [&] { atAnswerer = double(clock.nsecsElapsed()) / 1e6; });
    QObject::connect(call.offerer.get(), &WebRtcMediaSession::firstAudioDecoded,
                     [&] { atOfferer = double(clock.nsecsElapsed()) / 1e6; });
    Steps step;
    auto now = [&] { return double(clock.nsecsElapsed()) / 1e6; };
    QObject::connect(call.answerer.get(), &WebRtcMediaSession::mediaVerified, [&] {
        if (call.offerer->isVerified())
            step.verified = now();
    });
    QObject::connect(call.offerer.get(), &WebRtcMediaSession::mediaVerified, [&] {
        if (call.answerer->isVerified())
            step.verified = now();
    });
    clock.start();
    const QString offer = awaitTask(call.offerer->createOffer(Direction::SendRecv));
    step.offerMade = now();
    const QString answer = awaitTask(call.answerer->createAnswer(offer, Direction::SendRecv));
    step.answerMade = now();
    awaitTask(call.offerer->setRemoteAnswer(answer));
    step.answerTaken = now();
    if (!QTest::qWaitFor([&] { return atAnswerer >= 0 && atOfferer >= 0; }, 10000))
        std::fprintf(stderr, "a call gave no audio within 10 s\n");
    steps.push_back(step);
    QObject::disconnect(call.answerer.get(), nullptr, nullptr, nullptr);
    QObject::disconnect(call.offerer.get(), nullptr, nullptr, nullptr);
    return {atAnswerer, atOfferer};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int calls = 1;
    int seconds = 10;
    int rounds = 10;
    bool soundServer = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--calls" && i + 1 < args.size())
            calls = std::max(1, args[++i].toInt());
        else if (args[i] == u"--seconds" && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--no-sound-server")
            soundServer = false;
    }

    PulseServer pulse;
    MediaEngineOptions options;
    options.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    if (soundServer) {
        // The microphone hears a tone played into a null sink (the server's own sine and null
        // sources answer only in two-second chunks).
        if (!pulse.start({QStringLiteral("module-null-sink sink_name=speaker"),
                          QStringLiteral("module-null-sink sink_name=room"),
                          QStringLiteral("module-remap-source master=room.monitor source_name=mic")})) {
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
        tone.start(QStringLiteral("gst-launch-1.0"),
                   QStringLiteral("-q audiotestsrc is-live=true wave=sine freq=440 volume=0.4 ! pulsesink device=room")
                       .split(u' '));
        if (!tone.waitForStarted(5000)) {
            std::fprintf(stderr, "gst-launch-1.0 cannot run\n");
            return 1;
        }
        awaitTask(engine.enumerateDevices());
        awaitTask(engine.selectAudioInput({{QStringLiteral("deviceId"), QStringLiteral("mic")}}));
        awaitTask(engine.selectAudioOutput({{QStringLiteral("deviceId"), QStringLiteral("speaker")}}));
    }

    std::printf("media benchmark: loopback, host candidates only, %s\n",
                soundServer ? "private PulseAudio server (null devices)"
                            : "tone input, discarded output");
    QElapsedTimer warm;
    warm.start();
    engine.warmUp();
    if (!QTest::qWaitFor([&] { return engine.isWarm(); }, 10000))
        std::fprintf(stderr, "the certificate was not made within 10 s\n");
    std::printf("DTLS certificate made ahead of the first call: %.0f ms (off the event loop)\n",
                double(warm.nsecsElapsed()) / 1e6);

    std::vector<double> answererMs;
    std::vector<double> offererMs;
    for (int r = 0; r < rounds; ++r) {
        Call call;
        const auto [a, o] = connect(engine, call);
        answererMs.push_back(a);
        offererMs.push_back(o);
        call.offerer->close();
        call.answerer->close();
    }
    std::printf("offer to first decoded audio over %d calls (target under 300 ms):\n", rounds);
    std::printf("  at the answering end: median %.0f ms, worst %.0f ms\n", median(answererMs),
                *std::max_element(answererMs.begin(), answererMs.end()));
    std::printf("  at the offering end:  median %.0f ms, worst %.0f ms\n", median(offererMs),
                *std::max_element(offererMs.begin(), offererMs.end()));
    auto medianOf = [](double Steps::*field) {
        std::vector<double> v;
        for (const Steps &s : steps)
            v.push_back(s.*field);
        return median(v);
    };
    std::printf("  medians of the steps: offer made %.0f ms, answer made %.0f ms, answer taken %.0f ms,\n"
                "  both ends verified the DTLS certificate %.0f ms\n",
                medianOf(&Steps::offerMade), medianOf(&Steps::answerMade),
                medianOf(&Steps::answerTaken), medianOf(&Steps::verified));

    // Steady calls: both ends of each call run in this process, so one call's end (what the
    // application runs per call) costs half of a pair.
    std::vector<Call> running(static_cast<size_t>(calls));
    for (Call &call : running)
        connect(engine, call);
    QTest::qWait(1000);
    // A plain event loop: QTest::qWait would poll and add its own load to the figure.
    QEventLoop steady;
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &steady, &QEventLoop::quit);
    steady.exec();
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double perEnd = 100.0 * cpu / elapsed / (2.0 * calls);
    quint64 decoded = 0;
    for (const Call &call : running)
        decoded += call.offerer->counters().decodedBuffers + call.answerer->counters().decodedBuffers;
    std::printf("CPU per call (one end: capture, Opus 32 kbit/s encode and decode, DTLS-SRTP, playout),\n"
                "  %d call(s) over %.0f s: %.2f %% of one core (target under 3 %%); %llu buffers decoded\n",
                calls, elapsed, perEnd, static_cast<unsigned long long>(decoded));
    for (Call &call : running) {
        call.offerer->close();
        call.answerer->close();
    }
    if (tone.state() != QProcess::NotRunning) {
        tone.terminate();
        tone.waitForFinished(3000);
    }
    return 0;
}
