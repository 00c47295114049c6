#include "await_sync.h"
#include "kit/navigation/navigator.h"
#include "kit/painting/display_metrics.h"
#include "login/login_field.h"
#include "login/password_field.h"
#include "login/sip_card.h"
#include "memory_local_storage.h"
#include "repository_registry.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "tpx_app.h"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Calvora Tellafon");
// A page counts as shown when this share of its pixels matches the reference picture (the rest
// is text drawn by another font back end, a snack bar, a caret).
constexpr double kSamePage = 0.9;

QString shotPath(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/screenshots";
    QDir().mkpath(dir);
    return dir + u'/' + name + u".png";
}

// Where the pages put their controls, and how the pages look, taken from the same views run in
// this process at the window's size against the same service.
struct PageMap
{
    QPoint username, password, loginButton, sipCard, logoutButton;
    QImage loginPage, accountsPage, mainPage;
};

template <typename T = QWidget>
T *findIn(TpxApp *app, const QString &name)
{
    QWidget *page = app->navigator()->topPage();
    return page ? page->findChild<T *>(name) : nullptr;
}

class SignInEndToEnd : public SandboxTest
{
protected:
    void TearDown() override
    {
        stopApplication();
        x.stop();
        SandboxTest::TearDown();
    }

    bool waitFor(const std::function<bool()> &done, int ms = 60000)
    {
        return QTest::qWaitFor(done, ms);
    }

    void mapPages(PageMap &map)
    {
        auto storage = std::make_shared<MemoryLocalStorage>();
        auto registry = getRepositoryProviders(storage);
        QWidget window;
        window.resize(400, 710);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        displayMetrics->setWindow(&window);
        auto *app = new TpxApp(*registry, &window);
        app->setLogoutDelay(0);
        app->navigator()->setTransitionDuration(0);
        column->addWidget(app);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };

        ASSERT_TRUE(waitFor([&] { return findIn<LoginField>(app, QStringLiteral("loginUsername")); }, 10000));
        QTest::qWait(100);
        auto *username = findIn<LoginField>(app, QStringLiteral("loginUsername"))->edit();
        auto *password = findIn<PasswordField>(app, QStringLiteral("loginPassword"))->edit();
        QWidget *button = findIn(app, QStringLiteral("loginButton"));
        map.username = centre(username);
        map.password = centre(password);
        map.loginButton = centre(button);
        map.loginPage = window.grab().toImage();

        QTest::keyClicks(username, QStringLiteral("manager1"));
        QTest::keyClicks(password, QStringLiteral("password1"));
        QTest::qWait(50); // the page's state holder takes the typing first
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return findIn<SipCard>(app, QStringLiteral("sipCard_alpha_101")); }, 20000));
        QTest::qWait(100);
        auto *card = findIn<SipCard>(app, QStringLiteral("sipCard_alpha_101"));
        map.sipCard = centre(card);
        map.accountsPage = window.grab().toImage();

        QTest::mouseClick(card, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return findIn(app, QStringLiteral("logoutButton")); }, 20000));
        QTest::qWait(100);
        map.logoutButton = centre(findIn(app, QStringLiteral("logoutButton")));
        map.mainPage = window.grab().toImage();

        displayMetrics->setWindow(nullptr);
        delete app;
        QTest::qWait(50);
    }

    void startApplication()
    {
        const QString home = temp.filePath(QStringLiteral("home"));
        const QString runtime = temp.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("96"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("XAUTHORITY"));
        // A home of its own: a first start with nothing stored, and no desktop bus to start one
        // on (the keychain then falls back to its key file).
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + u"/.config");
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + u"/.local/share");
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + u"/.cache");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.insert(QStringLiteral("TPX_SANDBOX_STAGE"), temp.filePath(QStringLiteral("stage.json")));
        m_app.setProcessEnvironment(env);
        m_app.setProgram(QStringLiteral(TPX_APP_BINARY));
        m_app.setStandardOutputFile(temp.filePath(QStringLiteral("app.log")));
        m_app.setStandardErrorFile(temp.filePath(QStringLiteral("app.log")), QIODevice::Append);
        m_app.start();
        ASSERT_TRUE(m_app.waitForStarted(10000));
    }

    void stopApplication()
    {
        if (m_app.state() == QProcess::NotRunning)
            return;
        m_app.terminate();
        if (!m_app.waitForFinished(10000)) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
    }

    QString appLog() const
    {
        QFile log(temp.filePath(QStringLiteral("app.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).right(3000)
                                             : QString();
    }

    // Waits until the window shows a page like reference; saves what it showed last.
    bool waitForPage(const QString &window, const QImage &reference, const QString &name)
    {
        QImage last;
        double best = 0;
        const bool shown = waitFor([&] {
            last = x.grab(window);
            best = pictureSimilarity(last, reference);
            return best >= kSamePage;
        });
        if (!last.isNull())
            last.save(shotPath(u"e2e_" + name));
        reference.save(shotPath(u"e2e_" + name + u"_expected"));
        if (!shown)
            ADD_FAILURE() << name.toStdString() << " not shown; best match " << best
                          << "\n" << appLog().toStdString();
        return shown;
    }

    int received(const char *method) const
    {
        return int(sandbox->api().requestsFor(QString::fromLatin1(method)).size());
    }

    XSession x;
    QProcess m_app;
};

TEST_F(SignInEndToEnd, SignsInWithTheKeyboardAndMouseAndReachesTheMainPage)
{
    if (!XSession::xvfbAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is needed (scripts/install-deps)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        << "import (imagemagick) is needed (scripts/install-deps)";

    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapPages(map));
    // The pages must be told apart by their pictures for the checks below to mean anything.
    ASSERT_LT(pictureSimilarity(map.loginPage, map.accountsPage), kSamePage);
    ASSERT_LT(pictureSimilarity(map.accountsPage, map.mainPage), kSamePage);
    ASSERT_LT(pictureSimilarity(map.loginPage, map.mainPage), kSamePage);
    sandbox->api().clearRequests();

    QString error;
    ASSERT_TRUE(x.start(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(startApplication());
    QString window;
    ASSERT_TRUE(waitFor([&] {
        window = x.findWindow(kTitle);
        return !window.isEmpty() || m_app.state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(window.isEmpty()) << "no window\n" << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, map.loginPage, QStringLiteral("sign_in")));

    x.click(window, map.username);
    x.type(QStringLiteral("manager1"));
    x.click(window, map.password);
    x.type(QStringLiteral("password1"));
    // The page's state holder takes the typing on its next turns; a submit that comes first
    // does nothing. On a busy machine, submit again while the form is still shown.
    QTest::qWait(300);
    x.click(window, map.loginButton);
    if (!waitFor([&] { return received("tpxApplicationGetSips") >= 1; }, 15000)
        && pictureSimilarity(x.grab(window), map.loginPage) >= kSamePage)
        x.click(window, map.loginButton);
    ASSERT_TRUE(waitFor([&] { return received("tpxApplicationGetSips") >= 1; }))
        << appLog().toStdString();
    const auto signIn
        = nlohmann::ordered_json::parse(sandbox->api()
                                            .requestsFor(QStringLiteral("tpxApplicationGetSips"))
                                            .first()
                                            .body.toStdString());
    EXPECT_EQ(signIn["params"]["data"]["login"], "manager1");
    ASSERT_TRUE(waitForPage(window, map.accountsPage, QStringLiteral("accounts")));

    x.click(window, map.sipCard);
    ASSERT_TRUE(waitFor([&] { return received("tpxApplicationAuthSips") >= 1; }))
        << appLog().toStdString();
    const auto authSips
        = nlohmann::ordered_json::parse(sandbox->api()
                                            .requestsFor(QStringLiteral("tpxApplicationAuthSips"))
                                            .first()
                                            .body.toStdString());
    EXPECT_EQ(authSips["params"]["sips"], nlohmann::ordered_json::array({"alpha_101"}));
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("main_page")));

    // The main page's own button works: sign-out reaches the service.
    x.click(window, map.logoutButton);
    EXPECT_TRUE(waitFor([&] { return received("tpxApplicationLogout") >= 1; }))
        << appLog().toStdString();
    EXPECT_TRUE(waitForPage(window, map.loginPage, QStringLiteral("signed_out")));
}

} // namespace
