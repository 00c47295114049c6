#pragma once

#include "app/lazy.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

// The platform's deep links: the link the application was started with (its command line, as the
// desktop entry's "%u" gives it) and the stream of links that later starts hand over. One instance
// serves a local socket in a folder only its user can enter; a second start of the same user hands
// its link to it and ends.
class AppLinks final : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary,   // serves the channel; later starts hand their links here
        Forwarded, // handed its link to the running instance: the caller ends this process
        Standalone // no private folder for the channel: runs on its own
    };
    using Receiver = std::function<void(const QUrl &link)>;

    AppLinks();
    ~AppLinks() override;

    Role start(const QStringList &arguments);
    [[nodiscard]] std::optional<QUrl> initialLink() const { return m_initialLink; }

    // Receives every later link on the event loop, in order. Links that came before the first
    // subscription are handed to it then.
    void subscribe(QObject *context, Receiver receiver);
    // Hands one link to the subscribers.
    void deliver(const QUrl &link);

    // The link in a command line: the first argument after the program that has a URI scheme.
    static std::optional<QString> linkArgument(const QStringList &arguments);
    // A link from outside; a malformed percent escape gives the empty URL (no link).
    static QUrl parseLink(const QString &text);
    // The socket in the user's runtime folder, or in a private folder of the temporary folder;
    // empty when neither is private to this user.
    static QString defaultChannelPath();
    void setChannelPath(const QString &path) { m_channelPath = path; }
    [[nodiscard]] QString channelPath() const;
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    enum class Handover { Delivered, NoInstance, NoAnswer };
    // Hands text (a link, or "" for a plain second start) to the instance serving path; blocking,
    // bounded by timeout. Used before the event loop runs.
    static Handover handOver(const QString &path, const QString &text,
                             std::chrono::milliseconds timeout);

Q_SIGNALS:
    // A second start without a link.
    void activated();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    struct Subscription
    {
        QPointer<QObject> context;
        Receiver receiver;
    };
    std::vector<Subscription> m_subscriptions;
    std::vector<QUrl> m_pending;
    std::optional<QUrl> m_initialLink;
    QString m_channelPath;
    std::unique_ptr<QLocalServer> m_server;
    std::chrono::milliseconds m_timeout{3000};
};

extern Lazy<AppLinks> appLinks;
