#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// Opens links from the views. Links often come from outside (CRM, visitor pages, chats), so only
// http, https and mailto addresses are handed to the platform; anything else is not opened.
class UriHelper final
{
public:
    UriHelper() = delete;

    // Opens url; when it cannot be opened and context is still shown, an alert snack bar says
    // "Could not launch " followed by url. Never throws.
    static void launch(QWidget *context, const QString &url);
    // launch() of "mailto:" followed by address.
    static void mailTo(QWidget *context, const QString &address);

    // Opens url through the platform when its scheme is allowed; false when it was not opened.
    // Silent: the snack bar's own link uses it without a message.
    static bool open(const QString &url);

    // Whether url is a link we hand to the platform at all.
    [[nodiscard]] static bool isAllowed(const QUrl &url);

    // What actually opens an allowed link (the platform's URL handler by default). Tests put a
    // fake here; returns the previous one.
    using Launcher = std::function<bool(const QUrl &)>;
    static Launcher setLauncher(Launcher launcher);
};
