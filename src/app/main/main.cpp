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
    bindToolkit(*running);
    showStartupProblem(window, failure, [window, running] { start(window, running); });
}

// Work start-up needs that does not need the event loop, done on other cores while QApplication
// connects to the display. OpenSSL loads its provider and the store's cipher and key derivation
// (before the stored settings are read: joined before start-up begins). fontconfig reads its
// configuration, dozens of XML files, before the first text is laid out: the first frame needs
// none, so start-up waits for it only where it binds the application's fonts. Both libraries
// initialise thread-safely.
std::jthread prepareCrypto()
{
    return std::jthread([] {
        EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
        EVP_KDF_free(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    });
}

std::jthread prepareFonts()
{
    return std::jthread([] { FcInit(); });
}

} // namespace

int main(int argc, char **argv)
{
    // Joined at the latest when main returns.
    std::jthread fonts = prepareFonts();
    std::jthread crypto = prepareCrypto();
    QApplication app(argc, argv);
    crypto.join();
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
    running->awaitFontSetup = [&fonts] {
        if (fonts.joinable())
            fonts.join();
    };
    QTimer::singleShot(0, [&window, running] { start(window.get(), running); });
    const int code = QApplication::exec();
    // The root view goes before the repositories it uses.
    window.reset();
    return code;
}
