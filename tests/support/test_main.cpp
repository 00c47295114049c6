// The one test main: a Qt application on the offscreen platform (widget tests need a QApplication),
// with standard paths in test mode so no test touches the user's real folders.
#include <QApplication>
#include <QStandardPaths>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("CalvoraTests"));
    QCoreApplication::setApplicationName(QStringLiteral("calvora-tests"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
