#pragma once

#include "app/app.h"
#include "app/lazy.h"

#include <nlohmann/json.hpp>
#include <QString>
#include <optional>

// The four debug switches, read once from the "debug.env" resource. The resource exists only in
// developer builds, so a release build always runs with the defaults.
class AppDebug final : public App
{
public:
    AppDebug();

    QCoro::Task<bool> initialization() override;

    [[nodiscard]] bool debugMode() const { return m_debugMode; }
    [[nodiscard]] bool storageEncryption() const { return m_storageEncryption; }
    [[nodiscard]] std::optional<QString> debugProxy() const { return m_debugProxy; }
    [[nodiscard]] bool sipLogs() const { return m_sipLogs; }

    [[nodiscard]] nlohmann::ordered_json toJson() const;

    // Where the switches are read from; tests point it at their own file.
    void setSource(const QString &path) { m_source = path; }

private:
    bool m_debugMode = false;
    bool m_storageEncryption = true;
    std::optional<QString> m_debugProxy;
    bool m_sipLogs = false;
    QString m_source = QStringLiteral(":/debug.env");
};

extern Lazy<AppDebug> appDebug;
