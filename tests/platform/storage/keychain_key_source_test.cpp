#include "printers.h"
#include "storage/keychain_key_source.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using testtasks::run;

// Without any desktop bus there is no keychain service: the source says so (and does not hang),
// so the storage takes the key file instead of counting the key as missing.
TEST(KeychainKeySource, WithoutAKeychainServiceAnswersNoService)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/calvora-test-bus");
    KeychainKeySource source(QStringLiteral("calvora-tests"),
                             QStringLiteral("storage-protection-key"), std::chrono::seconds(10));
    const KeySource::Result read = run(source.read());
    EXPECT_EQ(read.status, KeySource::Status::NoService) << read.error.toStdString();
    const KeySource::Result written = run(source.write(QByteArray(32, 'k')));
    EXPECT_EQ(written.status, KeySource::Status::NoService) << written.error.toStdString();
}
