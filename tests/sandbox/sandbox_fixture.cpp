/*
 * Starts a sandbox for each test, writes its description to a stage file, loads that into a
 * SandboxStage and makes it the application's stage. TearDown stops the sandbox before it gives
 * the earlier configuration back.
 */
#include "sandbox_fixture.h"

#include "config/app_config.h"

#include <QCoreApplication>
#include <QEvent>

void SandboxTest::SetUp()
{
    // Comes before the assertions, which return from SetUp on failure, so the earlier
    // configuration is already held when TearDown runs.
    m_configBefore.emplace();
    ASSERT_TRUE(temp.isValid());
    sandbox = std::make_unique<Sandbox>();
    SandboxOptions options;
    options.tlsDir = QStringLiteral(TPX_SANDBOX_TLS_DIR);
    options.control = controlInterface;
    QString error;
    ASSERT_TRUE(sandbox->start(options, &error)) << error.toStdString();
    useStage(makeStage());
}

void SandboxTest::TearDown()
{
    sandbox.reset();
    m_configBefore.reset();
    // Replies and sockets released with deleteLater go now, not in a later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::shared_ptr<SandboxStage> SandboxTest::makeStage(bool trustSandboxCa) const
{
    const QString path = temp.filePath(QStringLiteral("stage.json"));
    sandbox->writeStageFile(path);
    auto stage = std::make_shared<SandboxStage>();
    stage->load(path);
    // Only the loaded copy loses the certificates; the file keeps them, and the next makeStage
    // call writes it anew.
    if (!trustSandboxCa)
        stage->extraCaCertificates.clear();
    return stage;
}

void SandboxTest::useStage(std::shared_ptr<AppStage> stage)
{
    appConfig.reset();
    appConfig->ensureInitialized(std::move(stage));
}

QString SandboxTest::url(const QString &path) const
{
    return u"https://127.0.0.1:" + QString::number(sandbox->httpsPort()) + path;
}
