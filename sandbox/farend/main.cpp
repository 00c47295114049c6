// tpx-farend: the sandbox's far-end phone (see far_end_phone.h) as a program. It registers its
// numbers with the sandbox's registrar, answers, rings, refuses its busy numbers, sends a tone,
// and takes commands on its own port; with --sandbox-control it attaches itself to the sandbox's
// control interface, so "POST /control/phone/call" there makes it call the signed-in user.
// Prints one JSON line with its command port once it listens.
#include "far_end_call_reporter.h"
#include "far_end_command_server.h"
#include "far_end_phone.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cstdio>
#include <nlohmann/json.hpp>

// Returns 2 when the arguments cannot be used, 1 when the command port cannot be opened, and
// otherwise the result of the event loop. The ready line is printed only after the command server
// listens, so a parent process that has read it can connect at once.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tpx-farend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The sandbox's far-end phone."));
    parser.addHelpOption();
    const QCommandLineOption registrar(
        QStringLiteral("registrar"), QStringLiteral("The registrar's WebSocket address."),
        QStringLiteral("url"), QStringLiteral("wss://127.0.0.1:5071"));
    const QCommandLineOption ca(QStringLiteral("ca"),
                                QStringLiteral("PEM file of the CA the registrar's certificate "
                                               "comes from."),
                                QStringLiteral("file"));
    const QCommandLineOption numbers(
        QStringLiteral("numbers"),
        QStringLiteral("Comma-separated numbers to register, each \"number\" (password "
                       "\"<number>-secret\") or \"number:password\"."),
        QStringLiteral("list"));
    const QCommandLineOption busy(
        QStringLiteral("busy"), QStringLiteral("Comma-separated numbers that refuse calls (486)."),
        QStringLiteral("list"));
    const QCommandLineOption silent(
        QStringLiteral("silent"),
        QStringLiteral("Comma-separated numbers that ring and never answer."),
        QStringLiteral("list"));
    const QCommandLineOption answerAfter(QStringLiteral("answer-after"),
                                         QStringLiteral("Answer after this many ms (-1: never)."),
                                         QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption tone(QStringLiteral("tone"),
                                  QStringLiteral("Frequency of the tone the calls send."),
                                  QStringLiteral("Hz"), QStringLiteral("660"));
    const QCommandLineOption play(QStringLiteral("play"),
                                  QStringLiteral("Play received audio on the default device."));
    const QCommandLineOption commandPort(QStringLiteral("command-port"),
                                         QStringLiteral("Command port (0: free)."),
                                         QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption sandboxControl(
        QStringLiteral("sandbox-control"),
        QStringLiteral("The sandbox's control port to attach to."), QStringLiteral("port"));
    parser.addOptions(
        {registrar, ca, numbers, busy, silent, answerAfter, tone, play, commandPort, sandboxControl});
    // Handles --help and unknown options by ending the process itself, so the code below sees only
    // arguments that parsed.
    parser.process(app);

    FarEndOptions options;
    options.webSocketUrl = QUrl(parser.value(registrar));
    if (options.webSocketUrl.scheme() != u"wss" || options.webSocketUrl.port() <= 0) {
        std::fprintf(stderr, "tpx-farend: --registrar must be wss://host:port\n");
        return 2;
    }
    if (parser.isSet(ca)) {
        options.caCertificates = QSslCertificate::fromPath(parser.value(ca));
        // A missing file and a file without a PEM certificate both give an empty list, so one
        // check covers both.
        if (options.caCertificates.isEmpty()) {
            std::fprintf(stderr, "tpx-farend: no certificate in %s\n",
                         qPrintable(parser.value(ca)));
            return 2;
        }
    }
    QMap<QString, QString> passwords;
    // Empty parts are skipped, so "101,,102:pw" gives two entries. Commas separate entries and so
    // cannot be part of a password.
    for (const QString &entry : parser.value(numbers).split(u',', Qt::SkipEmptyParts)) {
        // Only the first colon splits, so a password may contain colons: "101:a:b" is number 101
        // with password "a:b".
        const qsizetype colon = entry.indexOf(u':');
        const QString number = colon < 0 ? entry : entry.left(colon);
        options.numbers << number;
        passwords.insert(number, colon < 0 ? number + u"-secret" : entry.mid(colon + 1));
    }
    if (options.numbers.isEmpty()) {
        std::fprintf(stderr, "tpx-farend: --numbers is required\n");
        return 2;
    }
    // The map is captured by value, so the callback does not depend on this local. Lines ask only
    // for numbers from the same list, so the lookup finds an entry.
    options.password = [passwords](const QString &n) { return passwords.value(n); };
    // Without SkipEmptyParts an unset option would give a list holding one empty string instead of
    // an empty list.
    options.busyNumbers = parser.value(busy).split(u',', Qt::SkipEmptyParts);
    options.silentNumbers = parser.value(silent).split(u',', Qt::SkipEmptyParts);
    // A negative value passes through unchanged and makes answerLater return early. Unset, the
    // parser's 2000 ms and 660 Hz replace the struct's own 1000 ms and 880 Hz.
    options.answerAfterMs = parser.value(answerAfter).toInt();
    options.toneHz = parser.value(tone).toDouble();
    options.discardOutput = !parser.isSet(play);

    FarEndPhone phone(options);
    // Holds a reference to the phone, so it is declared after it and destroyed before it.
    FarEndCommandServer server(phone);
    if (!server.start(quint16(parser.value(commandPort).toUInt()))) {
        std::fprintf(stderr, "tpx-farend: cannot listen on the command port\n");
        return 1;
    }
    // Started only once the command port is open; a failure above then leaves no number
    // registered.
    phone.start();

    // Declared outside the block below because it must live through the event loop: a reply
    // belongs to its manager and would die with it before finishing.
    QNetworkAccessManager network;
    std::unique_ptr<FarEndCallReporter> reporter;
    if (parser.isSet(sandboxControl)) {
        // Every call that ends joins the sandbox's call history.
        reporter = std::make_unique<FarEndCallReporter>(
            phone, quint16(parser.value(sandboxControl).toUInt()));
        QNetworkRequest request(
            QUrl(u"http://127.0.0.1:" + parser.value(sandboxControl) + u"/control/phone/attach"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setTransferTimeout(10000);
        // The port really in use, not the option's value, which may be 0 for a free port.
        const nlohmann::json body = {{"port", server.port()}};
        QNetworkReply *reply = network.post(request, QByteArray::fromStdString(body.dump()));
        // The reply arrives through the event loop, so the ready line is printed before the
        // outcome is known. A failed attach is only reported: the phone keeps running and still
        // takes commands on its own port.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
            if (reply->error() != QNetworkReply::NoError)
                std::fprintf(stderr, "tpx-farend: cannot attach to the sandbox: %s\n",
                             qPrintable(reply->errorString()));
            reply->deleteLater();
        });
    }
    // One line of JSON such as {"command":40123}, carrying the port the system chose when 0 was
    // asked for.
    const nlohmann::json ready = {{"command", server.port()}};
    std::printf("%s\n", ready.dump().c_str());
    // Output into a pipe is buffered in blocks; without the flush a parent process would wait for
    // a line that never leaves the buffer.
    std::fflush(stdout);
    return app.exec();
}
