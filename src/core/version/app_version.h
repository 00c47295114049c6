#pragma once

#include "app/app.h"
#include "app/lazy.h"
#include "version/app_info.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The process-wide holder of the running build's AppInfo and the user-agent texts made from it.
// The name and version come from the build; the branch and commit from the resources the build
// generates (":/git.branch", ":/git.commit").
class AppVersion final : public App
{
public:
    explicit AppVersion(QString branchAsset = QStringLiteral(":/git.branch"),
                        QString commitAsset = QStringLiteral(":/git.commit"));

    // Reads the build's identity once; a second run keeps it. Throws AppError when an asset is
    // missing.
    QCoro::Task<bool> initialization() override;

    // Absent until initialization() has run.
    [[nodiscard]] const std::optional<AppInfo> &info() const { return m_info; }

    // "<platform> <name> <version> <branch> <commit>".
    [[nodiscard]] QString fullName() const;
    // "<Platform letter> <name> <version> <branch> <first 7 characters of the commit>".
    [[nodiscard]] QString sipFullName() const;
    // The SIP user-agent text: "JsSIP " and sipFullName().
    [[nodiscard]] QString sipUserAgent() const;
    [[nodiscard]] nlohmann::ordered_json asJson() const;

    // The platform name sent to the service: "linux", "windows" or "macos".
    static QString platformName();

private:
    [[nodiscard]] const AppInfo &held() const;

    QString m_branchAsset;
    QString m_commitAsset;
    std::optional<AppInfo> m_info;
};

extern Lazy<AppVersion> appVersion;
