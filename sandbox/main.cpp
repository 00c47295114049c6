// tpx-sandbox: the local service on 127.0.0.1 (see sandbox.h). Prints one JSON line with its
// ports once it listens, so a parent process can read them.
#include "sandbox.h"
#include "sandbox_messenger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

// Returns 2 when --tls-dir is missing and 1 when a server cannot start or the stage file cannot be
// written. In both cases nothing is printed on standard output, so a parent process can take the
// ready line as proof that everything is up.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tpx-sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local sandbox service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption tlsDir(
        QStringLiteral("tls-dir"), QStringLiteral("Folder with ca.pem, server.pem and server.key."),
        QStringLiteral("dir"));
    // The program defaults to fixed ports so that a person can find them again, unlike
    // SandboxOptions, whose default of 0 takes free ones.
    const QCommandLineOption https(QStringLiteral("https-port"),
                                   QStringLiteral("HTTPS API port (0: free)."),
                                   QStringLiteral("port"), QStringLiteral("18443"));
    const QCommandLineOption events(QStringLiteral("events-port"),
                                    QStringLiteral("WSS event channel port (0: free)."),
                                    QStringLiteral("port"), QStringLiteral("18444"));
    const QCommandLineOption control(QStringLiteral("control-port"),
                                     QStringLiteral("Control interface port (0: free)."),
                                     QStringLiteral("port"), QStringLiteral("18445"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed data file (default: built in)."),
                                  QStringLiteral("file"));
    const QCommandLineOption stage(
        QStringLiteral("stage-file"),
        QStringLiteral("Write the application's stage file (TPX_SANDBOX_STAGE) here."),
        QStringLiteral("file"));
    parser.addOptions({tlsDir, https, events, control, seed, stage});
    parser.process(app);

    if (!parser.isSet(tlsDir)) {
        std::fprintf(stderr, "tpx-sandbox: --tls-dir is required\n");
        return 2;
    }
    SandboxOptions options;
    options.tlsDir = parser.value(tlsDir);
    // Empty when the option is not given, which makes Sandbox::start load the built-in data.
    options.seedFile = parser.value(seed);
    options.httpsPort = quint16(parser.value(https).toUInt());
    options.eventsPort = quint16(parser.value(events).toUInt());
    options.controlPort = quint16(parser.value(control).toUInt());

    // The control flag in the options is left at its default of true, so this program serves the
    // control interface on every run.
    Sandbox sandbox;
    QString error;
    if (!sandbox.start(options, &error)) {
        std::fprintf(stderr, "tpx-sandbox: %s\n", qPrintable(error));
        return 1;
    }
    // A person starting the service by hand finds a few conversations in the messenger.
    sandbox.messenger().seedDemo();
    // Must follow start(): the stage file holds the ports really in use, and a requested port 0
    // becomes a real number only when the server listens.
    if (parser.isSet(stage) && !sandbox.writeStageFile(parser.value(stage))) {
        std::fprintf(stderr, "tpx-sandbox: cannot write %s\n", qPrintable(parser.value(stage)));
        return 1;
    }
    // The ordered type keeps the keys as written here. With the default ports the line is
    // {"https":18443,"events":18444,"control":18445}.
    nlohmann::ordered_json ready = {{"https", sandbox.httpsPort()},
                                    {"events", sandbox.eventsPort()},
                                    {"control", sandbox.controlPort()}};
    std::printf("%s\n", ready.dump().c_str());
    // Sent before the event loop starts, since a pipe would otherwise hold the line back in its
    // buffer.
    std::fflush(stdout);
    return app.exec();
}
