/*
 * Turns the text of an env file into a few members that the getters and toJson() then read. The
 * constructor only checks that a stage is set, and initialization() does the parsing through
 * parseEnv(). Until it has run, the members hold the defaults from the header.
 */
#include "app_debug.h"

#include "config/app_config.h"
#include "config/env_reader.h"
#include "logging/app_logs.h"

#include <QFile>

Lazy<AppDebug> appDebug;

AppDebug::AppDebug()
{
    // The switches only make sense for a configured deployment: the stage must be set first.
    (void)appConfig->stage();
}

QCoro::Task<bool> AppDebug::initialization()
{
    appLogs->d(QStringLiteral("AppDebug:initialization"));
    QMap<QString, QString> entries;
    {
        QFile file(m_source);
        if (file.open(QIODevice::ReadOnly))
            entries = parseEnv(file.readAll());
    }
    // A file that cannot be opened and one without entries both end here, with success and the
    // defaults kept.
    if (entries.isEmpty()) {
        appLogs->d(QStringLiteral("AppDebug: no debug config"));
        co_return true;
    }
    auto isTrue = [&entries](const char *key) {
        return entries.value(QLatin1String(key)).toLower() == u"true";
    };
    m_debugMode = isTrue("TPX_DEBUG");
    // Encryption and proxy entries count only in debug mode; SIP_LOGS below works without it.
    if (m_debugMode) {
        appLogs->d(QStringLiteral("AppDebug: debug mode ON"));
        if (entries.value(QStringLiteral("LOCAL_STORAGE_ENCRYPTION")).toLower() == u"false")
            m_storageEncryption = false;
        if (entries.contains(QStringLiteral("DEBUG_PROXY")))
            m_debugProxy = entries.value(QStringLiteral("DEBUG_PROXY")).toLower();
    }
    m_sipLogs = isTrue("SIP_LOGS");
    // The loaded entries go out of scope here: nothing else can read "debug.env".
    co_return true;
}

nlohmann::ordered_json AppDebug::toJson() const
{
    nlohmann::ordered_json json;
    json["TPX_DEBUG"] = m_debugMode;
    json["LOCAL_STORAGE_ENCRYPTION"] = m_storageEncryption;
    json["SIP_LOGS"] = m_sipLogs;
    // Both branches are wrapped so the conditional has one type; an unset proxy is written as
    // null.
    json["DEBUG_PROXY"] = m_debugProxy ? nlohmann::ordered_json(m_debugProxy->toStdString())
                                       : nlohmann::ordered_json(nullptr);
    return json;
}
