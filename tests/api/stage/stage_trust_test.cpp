// The TLS trust of a stage: the system's certificates plus the stage's own CA files, verification
// always on.
#include "config/app_stage.h"
#include "printers.h"

#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(StageTrust, StageFileNamesItsCaByPathRelativeToTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(TPX_SANDBOX_TLS_DIR "/ca.pem"),
                            dir.filePath(QStringLiteral("ca.pem"))));
    QFile stageFile(dir.filePath(QStringLiteral("stage.json")));
    ASSERT_TRUE(stageFile.open(QIODevice::WriteOnly));
    stageFile.write(
        R"({"apiBase":"https://127.0.0.1:1","eventsPort":2,"extraCaCertificates":["ca.pem","missing.pem"]})");
    stageFile.close();

    SandboxStage stage;
    ASSERT_TRUE(stage.load(stageFile.fileName()));
    EXPECT_EQ(stage.apiBase, u"https://127.0.0.1:1");
    EXPECT_EQ(stage.eventsPort, 2);
    EXPECT_EQ(stage.extraCaCertificates,
              (QStringList{dir.filePath(QStringLiteral("ca.pem")),
                           dir.filePath(QStringLiteral("missing.pem"))}));

    // The missing file adds nothing; the real one adds the sandbox CA to the system's trust.
    const QList<QSslCertificate> extra = stage.extraCaCertificateList();
    ASSERT_EQ(extra.size(), 1);
    const QSslConfiguration tls = stage.sslConfiguration();
    EXPECT_EQ(tls.peerVerifyMode(), QSslSocket::VerifyPeer);
    EXPECT_TRUE(tls.caCertificates().contains(extra.first()));
    EXPECT_GT(tls.caCertificates().size(), 1);
}

TEST(StageTrust, SandboxStageTrustsNothingExtraWithoutItsStageFile)
{
    qunsetenv("TPX_SANDBOX_STAGE");
    const SandboxStage stage;
    EXPECT_TRUE(stage.extraCaCertificates.isEmpty());
    EXPECT_EQ(stage.apiBase, u"https://127.0.0.1:18443");
    EXPECT_EQ(stage.eventsPort, 18444);
    EXPECT_EQ(stage.sipRealm, u"sip.test");
}

} // namespace
