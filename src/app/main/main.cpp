#include "bootstrap.h"
#include "desktop/app_links.h"
#include "desktop/app_window_manager.h"
#include "kit/links/link_alert.h"
#include "logging/app_logs.h"
#include "reporting/error_reporter.h"
#include "repository_registry.h"

#include <QApplication>
#include <QTimer>
#include <fontconfig/fontconfig.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <thread>

namespace {

QCoro::Task<> start(QWidget *window, std::shared_ptr<RunningApplication> running)
{
    std::exception_ptr failure;
    try {
        co_await bootstrap(window, running);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The person sees what happened and may try again (a keychain unlocked meanwhile); nothing
    // is reset behind the window.
    showStartupProblem(window, failure, [window, running] { start(window, running); });
}

// Work the first window waits for that does not need the event loop, done on a second core while
// QApplication connects to the display: fontconfig reads its configuration (dozens of XML files,
// before the first text is laid out) and OpenSSL loads its provider and the store's cipher and key
// derivation (before the stored settings are read). Both libraries initialise thread-safely.
std::thread prepareInBackground()
{
    return std::thread([] {
        FcInit();
        EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
        EVP_KDF_free(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    });
}

} // namespace

int main(int argc, char **argv)
{
    std::thread background = prepareInBackground();
    QApplication app(argc, argv);
    background.join();
    QApplication::setApplicationName(QStringLiteral("calvora-tellafon"));
    ErrorReporter::installTerminateHandler();
    selectStage();
    if (appLinks->start(QApplication::arguments()) == AppLinks::Role::Forwarded)
        return 0;
    QObject::connect(&appLinks.get(), &AppLinks::activated, [] { appWindowManager->show(); });
    installLinkAlert();

    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("mainWindow"));
    auto running = std::make_shared<RunningApplication>();
    QTimer::singleShot(0, [&window, running] { start(window.get(), running); });
    const int code = QApplication::exec();
    // The root view goes before the repositories it uses.
    window.reset();
    return code;
}
