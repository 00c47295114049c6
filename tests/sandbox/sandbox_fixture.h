#pragma once

#include "config/app_stage.h"
#include "sandbox.h"
#include "scoped_app_config.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// A test that runs against the real sandbox: started in-process on free loopback ports with the
// build's test CA, and made the application's stage (appConfig) for the test's duration: TearDown
// gives back the configuration that was there before, so no later test in the same process talks
// to this (by then stopped) sandbox.
class SandboxTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A stage on this sandbox; trustSandboxCa false leaves its CA out (certificate failures).
    std::shared_ptr<SandboxStage> makeStage(bool trustSandboxCa = true) const;
    // Makes stage the application's stage.
    static void useStage(std::shared_ptr<AppStage> stage);
    // The API address of path on this sandbox.
    [[nodiscard]] QString url(const QString &path) const;

    // Whether the sandbox also serves its control interface on a free port (for programs that
    // drive it over HTTP, like the far-end phone's call reports); set before SetUp.
    bool controlInterface = false;
    std::unique_ptr<Sandbox> sandbox;
    QTemporaryDir temp;

private:
    // The application's configuration before SetUp, given back by TearDown.
    std::optional<ScopedAppConfig> m_configBefore;
};
