/*
 * Finds the link in the command line and carries links between several starts of the application
 * over a local socket. start first tries to hand its link to a running instance and serves the
 * socket itself only when none is there. In the serving instance, onNewConnection accepts a sender
 * and onReadyRead splits its bytes into lines, confirms each and passes the link to deliver.
 * deliver calls the subscribers, or keeps links in m_pending until subscribe brings the first one.
 * Both ends check that the other runs as the same user.
 */
#include "app_links.h"

#include "logging/app_logs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Lazy<AppLinks> appLinks;

namespace {
// One link is a short line; anything longer is not a link.
constexpr qsizetype maxLineBytes = 8192;
// Links beyond this number are dropped while nobody is subscribed.
constexpr std::size_t maxPendingLinks = 64;

// The other end of a local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    // The kernel supplies these values, not the peer. If they cannot be read, the peer counts as
    // another user.
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// A folder that is no link, belongs to this user and lets nobody else in.
bool isPrivateFolder(const QString &path)
{
    // lstat looks at a symbolic link itself, so a link to a folder fails the folder test. The mask
    // wants no rights for group and others: 0700 passes, 0750 does not.
    struct stat info = {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString channelName()
{
    // Replacing other characters, the slash among them, keeps the name a single file name: "My
    // App" gives "My_App.links".
    QString name = QCoreApplication::applicationName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return (name.isEmpty() ? QStringLiteral("calvora-tellafon") : name) + u".links";
}
} // namespace

AppLinks::AppLinks() = default;

AppLinks::~AppLinks()
{
    if (m_server)
        m_server->close();
}

std::optional<QString> AppLinks::linkArgument(const QStringList &arguments)
{
    // The scheme must start the argument with a letter, so options such as "--x" and absolute
    // paths are passed over.
    static const QRegularExpression schemed(QStringLiteral("\\A[A-Za-z][A-Za-z0-9+.-]*:"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (schemed.match(arguments.at(i)).hasMatch())
            return arguments.at(i);
    }
    return std::nullopt;
}

QUrl AppLinks::parseLink(const QString &text)
{
    // Tolerant parsing would repair a lone percent sign, so it is looked for first: "tel:50%"
    // gives the empty URL, while "%2B" is accepted.
    static const QRegularExpression strayPercent(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || strayPercent.match(trimmed).hasMatch())
        return {};
    return QUrl(trimmed, QUrl::TolerantMode);
}

QString AppLinks::defaultChannelPath()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isPrivateFolder(folder)) {
        // The result of mkdir is not needed: the folder may exist from an earlier start, and the
        // check after it decides in both cases.
        folder = QDir::tempPath() + u"/calvora-tellafon-" + QString::number(::getuid());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        if (!isPrivateFolder(folder))
            return {};
    }
    return folder + u'/' + channelName();
}

QString AppLinks::channelPath() const
{
    return m_channelPath.isEmpty() ? defaultChannelPath() : m_channelPath;
}

AppLinks::Handover AppLinks::handOver(const QString &path, const QString &text,
                                      std::chrono::milliseconds timeout)
{
    // One deadline covers connecting, writing and waiting, so together they stay within timeout.
    QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Handover::NoInstance;
    // Checked before writing, so the link is not sent to a server of another user.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        socket.abort();
        return Handover::NoInstance;
    }
    socket.write(text.toUtf8() + '\n');
    if (socket.bytesToWrite() && !socket.waitForBytesWritten(int(deadline.remainingTime())))
        return Handover::NoAnswer;
    // The instance confirms each line once it has taken it.
    QByteArray answer = socket.readAll();
    // The answer may come in pieces; the first line end completes it.
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return Handover::NoAnswer;
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    return Handover::Delivered;
}

AppLinks::Role AppLinks::start(const QStringList &arguments)
{
    const std::optional<QString> argument = linkArgument(arguments);
    // Set before the handover, so it is kept in each role. A malformed link is kept as an empty
    // URL, not as nothing.
    m_initialLink = argument ? std::optional<QUrl>(parseLink(*argument)) : std::nullopt;

    const QString path = channelPath();
    if (path.isEmpty()) {
        appLogs->w(QStringLiteral(
            "AppLinks:start no private folder, links of later starts are not received"));
        return Role::Standalone;
    }
    // Without a link just a line end is sent, which the running instance reports as activated().
    const QString text = argument.value_or(QString());
    switch (handOver(path, text, m_timeout)) {
    case Handover::Delivered: return Role::Forwarded;
    case Handover::NoAnswer:
        // An instance runs but did not confirm in time; a second one would fight over the channel.
        appLogs->w(QStringLiteral("AppLinks:start the running instance did not answer"));
        return Role::Forwarded;
    case Handover::NoInstance: break;
    }

    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &AppLinks::onNewConnection);
    if (!m_server->listen(path)) {
        // Another start at the same moment, or the socket of an instance that crashed.
        if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
            // The second attempt tells the two cases apart. Removing the socket file without it
            // could cut a live instance off from later starts.
            if (handOver(path, text, m_timeout) != Handover::NoInstance)
                return Role::Forwarded;
            QLocalServer::removeServer(path);
            if (m_server->listen(path))
                return Role::Primary;
        }
        appLogs->w(QStringLiteral("AppLinks:start cannot serve links: ") + m_server->errorString());
        m_server.reset();
        return Role::Standalone;
    }
    return Role::Primary;
}

void AppLinks::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            appLogs->w(QStringLiteral("AppLinks: refused a connection of another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The server owns its sockets until it is destroyed; this frees each one as soon as it
        // disconnects. The timer below is not restarted by traffic, so m_timeout also limits a
        // connection that does send.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A connection that says nothing is dropped.
        QTimer::singleShot(m_timeout, socket, [socket] { socket->abort(); });
        // Bytes that came before readyRead was connected may bring no further signal, so they are
        // read here.
        if (socket->bytesAvailable())
            onReadyRead(socket);
    }
}

void AppLinks::onReadyRead(QLocalSocket *socket)
{
    // An unfinished line stays in the socket's buffer until the rest arrives.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine();
        if (line.size() > maxLineBytes) {
            socket->abort();
            return;
        }
        // This confirms that the line was taken, not that a receiver handled it; a malformed link
        // is confirmed too.
        socket->write("ok\n");
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty())
            Q_EMIT activated();
        else
            deliver(parseLink(text));
    }
    // Limits a sender that never ends its line, which the loop above would not see.
    if (socket->bytesAvailable() > maxLineBytes)
        socket->abort();
}

void AppLinks::subscribe(QObject *context, Receiver receiver)
{
    m_subscriptions.push_back({context, std::move(receiver)});
    // The list is emptied before delivery, because deliver puts links back into m_pending if the
    // new context is already gone.
    const std::vector<QUrl> pending = std::exchange(m_pending, {});
    for (const QUrl &link : pending)
        deliver(link);
}

void AppLinks::deliver(const QUrl &link)
{
    // A context turns null when its object is destroyed, which ends the subscription without a
    // call to unsubscribe.
    std::erase_if(m_subscriptions, [](const Subscription &s) { return !s.context; });
    if (m_subscriptions.empty()) {
        if (m_pending.size() < maxPendingLinks)
            m_pending.push_back(link);
        return;
    }
    // A copy: a receiver may subscribe another one.
    const std::vector<Subscription> subscriptions = m_subscriptions;
    // The context is tested again, since an earlier receiver may have destroyed a later one. A
    // receiver added during the loop starts with the next link.
    for (const Subscription &s : subscriptions) {
        if (s.context)
            s.receiver(link);
    }
}
