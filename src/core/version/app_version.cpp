/*
 * Puts together the running build's identity once, from two text resources and compile-time
 * constants, and derives the user-agent texts and the JSON from that one copy. Those derived forms
 * read it through held(), which throws until initialization() has run; platformName() is static
 * and works before that.
 */
#include "app_version.h"

#include "logging/app_error.h"

#include <QFile>

Lazy<AppVersion> appVersion;

namespace {
QString readAsset(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"Unable to load asset: " + path);
    // Trimming drops a line end in the asset, which would otherwise land inside the user-agent
    // text.
    return QString::fromUtf8(file.readAll()).trimmed();
}
} // namespace

AppVersion::AppVersion(QString branchAsset, QString commitAsset)
    : m_branchAsset(std::move(branchAsset))
    , m_commitAsset(std::move(commitAsset))
{}

QCoro::Task<bool> AppVersion::initialization()
{
    if (!m_info) {
        // Both reads come before the assignment, so a missing asset leaves m_info empty and a
        // later call tries again.
        const QString branch = readAsset(m_branchAsset);
        const QString commit = readAsset(m_commitAsset);
        m_info = AppInfo{QStringLiteral(TPX_APP_NAME), QStringLiteral(TPX_APP_VERSION), branch,
                         commit, platformName()};
    }
    co_return true;
}

QString AppVersion::platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

const AppInfo &AppVersion::held() const
{
    if (!m_info)
        throw AppError(QStringLiteral("AppVersion is not initialized"));
    return *m_info;
}

QString AppVersion::fullName() const
{
    const AppInfo &i = held();
    return i.platform + u' ' + i.name + u' ' + i.version + u' ' + i.branch + u' ' + i.commit;
}

QString AppVersion::sipFullName() const
{
    const AppInfo &i = held();
    // Platform "linux" and commit "0123456789" give "L" and "0123456"; a shorter commit stays
    // whole.
    return i.platform.left(1).toUpper() + u' ' + i.name + u' ' + i.version + u' ' + i.branch + u' '
           + i.commit.left(7);
}

QString AppVersion::sipUserAgent() const
{
    return u"JsSIP " + sipFullName();
}

nlohmann::ordered_json AppVersion::asJson() const
{
    return held().toJson();
}
