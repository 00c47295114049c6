#pragma once

// The real application binary on a private X display, driven with the keyboard and the mouse,
// against the sandbox (in this process), a Kamailio registrar of its own on free ports and a
// private PulseAudio server: the fixture the end-to-end tests share.
#include "await_sync.h"
#include "core/core_modals.h"
#include "core/core_page.h"
#include "core/core_top_menu.h"
#include "core/core_header_view.h"
#include "core/core_notifications_view.h"
#include "core/core_navigation_bar.h"
#include "kamailio_fixture.h"
#include "kit/navigation/navigator.h"
#include "kit/overlays/modal_overlay.h"
#include "kit/painting/display_metrics.h"
#include "login/login_field.h"
#include "login/password_field.h"
#include "login/sip_card.h"
#include "memory_local_storage.h"
#include "pulse_server.h"
#include "repository_registry.h"
#include "sandbox_api.h"
#include "sandbox_fixture.h"
#include "scripted_bloc.h"
#include "seeded_user.h"
#include "tpx_app.h"
#include "x_session.h"
#include "i18n/translator.h"
#include "settings/settings_screens.h"
#include "settings/settings_view.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QComboBox>
#include <QToolButton>

#include <QCoreApplication>
#include <csignal>
#include <iostream>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// Among the pixels where a and b differ, the share where shot looks like b rather than a.
inline double shareLike(const QImage &shot, const QImage &a, const QImage &b)
{
    if (shot.size() != a.size() || a.size() != b.size())
        return 0;
    auto near = [](QRgb p, QRgb q, int t) {
        return qAbs(qRed(p) - qRed(q)) <= t && qAbs(qGreen(p) - qGreen(q)) <= t
               && qAbs(qBlue(p) - qBlue(q)) <= t;
    };
    int differing = 0, likeB = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y), ps = shot.pixel(x, y);
            if (near(pa, pb, 60))
                continue;
            ++differing;
            likeB += near(ps, pb, 50) && !near(ps, pa, 50);
        }
    return differing ? double(likeB) / differing : 0;
}

inline const QString kTitle = QStringLiteral("Calvora Tellafon");
// A page counts as shown when this share of its pixels matches the reference picture (the rest
// is text drawn by another font back end, a snack bar, a caret).
inline constexpr double kSamePage = 0.9;
// Two pictures of a page at rest, kPageSettleMs apart, differ in no more than a clock's digits.
inline constexpr double kStillPage = 0.99;
inline constexpr int kPageSettleMs = 250;
inline constexpr QRgb kPbxOrange = 0xFFCC561E;
inline constexpr QRgb kDndRed = 0xFFEB5757;

inline QString shotPath(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/screenshots";
    QDir().mkpath(dir);
    return dir + u'/' + name + u".png";
}

inline int countColour(const QImage &image, QRgb colour, QRect area = {}, int tolerance = 10)
{
    if (image.isNull())
        return 0;
    if (area.isNull())
        area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qAbs(qRed(p) - qRed(colour)) <= tolerance
                 && qAbs(qGreen(p) - qGreen(colour)) <= tolerance
                 && qAbs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    return n;
}

// How a text field of an in-process copy of a page looks before and after text is put in it:
// where the two pictures differ inside area, the real window shows which one it is.
struct FieldLook
{
    QRect area;
    QImage before, after;
};

// The field's look with text put in it (through the field's own setter, so that what the page
// does on a change is drawn too); the field gets its old text back.
template <typename Field>
FieldLook lookOf(QWidget &window, Field *field, const QString &text)
{
    FieldLook look;
    look.area = QRect(field->mapTo(&window, QPoint()), field->size());
    const QString old = [field] {
        if constexpr (requires { field->toPlainText(); })
            return field->toPlainText();
        else
            return field->text();
    }();
    const auto put = [field](const QString &t) {
        if constexpr (requires { field->setPlainText(t); })
            field->setPlainText(t);
        else
            field->setText(t);
    };
    look.before = window.grab().toImage();
    put(text);
    QTest::qWait(100);
    look.after = window.grab().toImage();
    put(old);
    QTest::qWait(50);
    return look;
}

// Where the pages put their controls, and how the pages look, taken from the same views run in
// this process at the window's size.
struct PageMap
{
    FieldLook username, password; // with the seeded manager's login and password
    QPoint loginButton, sipCard;
    QPoint statusButton, logoutItem, dndItem, closeYes;
    QRect avatar;
    QImage loginPage, accountsPage, mainPage;
};

// The main page's state right after sign-in of the sandbox's manager, in English.
inline CoreState signedInCoreState()
{
    CoreState start;
    start.profileName = QStringLiteral("manager1");
    start.lang = QStringLiteral("en");
    return start;
}

// A window of the application's size holding a navigator: the in-process copies of the pages,
// from which the tests take where the controls are and how the pages look.
struct StageWindow
{
    StageWindow()
    {
        window.resize(400, 710);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        displayMetrics->setWindow(&window);
        navigator = new Navigator;
        navigator->setTransitionDuration(0);
        column->addWidget(navigator);
    }
    ~StageWindow() { displayMetrics->setWindow(nullptr); }
    StageWindow(const StageWindow &) = delete;
    StageWindow &operator=(const StageWindow &) = delete;

    QWidget window;
    Navigator *navigator = nullptr;
};

template <typename T = QWidget>
T *findIn(TpxApp *app, const QString &name)
{
    QWidget *page = app->navigator()->topPage();
    return page ? page->findChild<T *>(name) : nullptr;
}

using FakeCore = ScriptedBloc<CoreEvent, CoreState, CoreScreenSizeChangedEvent>;
using FakeVoIP = ScriptedBloc<VoIPEvent, VoIPState, TickCallVoipEvent>;

class AppEndToEnd : public SandboxTest
{
protected:
    // The repositories in this process for the seeded user as the sign-in stores it (with the
    // account's API token for the mini-CRM): the signed-in views the pages are recognised by.
    std::unique_ptr<RepositoryRegistry> signedInRegistry(User &user)
    {
        auto registry = getRepositoryProviders(std::make_shared<MemoryLocalStorage>());
        user = seededUser(sandbox->api());
        user.apiToken = QStringLiteral("test-crm-token");
        registry->users()->setUser(user);
        return registry;
    }
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (HasFatalFailure())
            return;
        // The registrar knows the demo SIP login (and what a test adds).
        qputenv("KAMAILIO_USERS", registrarUsers());
        QString error;
        ASSERT_TRUE(kamailio.start(&error)) << error.toStdString();
        ASSERT_TRUE(pulse.start({QStringLiteral("module-null-sink sink_name=spk"),
                                 QStringLiteral("module-null-source source_name=mic")}))
            << pulse.error().toStdString();
        // The application's stage: this sandbox, and this registrar with its CA.
        QFile file(temp.filePath(QStringLiteral("stage.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject stage = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        stage[u"sipServer"_qs] = kamailio.wssUrl().toString();
        QJsonArray cas = stage[u"extraCaCertificates"_qs].toArray();
        cas.append(QString(KamailioFixture::caDir() + u"/ca.pem"));
        stage[u"extraCaCertificates"_qs] = cas;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(stage).toJson());
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << kamailio.log().right(3000).toStdString() << std::endl;
        stopApplication();
        x.stop();
        pulse.stop();
        kamailio.stop(true);
        SandboxTest::TearDown();
    }

    // The registrar's users, "name:password" each, separated by blanks.
    [[nodiscard]] virtual QByteArray registrarUsers() const
    {
        return QByteArrayLiteral("alpha_101:sip-secret-101");
    }

    bool waitFor(const std::function<bool()> &done, int ms = 60000)
    {
        return QTest::qWaitFor(done, ms);
    }

    // Types text into the field at `at`, over what it holds, until typed() sees that it arrived.
    // On a loaded machine the page or sheet of the field may still be coming in when the field
    // is clicked, and the keys go elsewhere; no fixed wait is long enough, so the typing is
    // done again.
    bool typeInto(const QString &window, QPoint at, const QString &text,
                  const std::function<bool()> &typed, int attempts = 3)
    {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            x.click(window, at);
            (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
            x.type(text);
            if (waitFor(typed, 8000))
                return true;
        }
        return false;
    }
    // Clicks at `at` until done() sees its effect: a control of a page still loading or coming
    // in takes no click.
    bool clickUntil(const QString &window, QPoint at, const std::function<bool()> &done,
                    int attempts = 3)
    {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            x.click(window, at);
            if (waitFor(done, 10000))
                return true;
        }
        return false;
    }
    // The same for a field whose text the window shows: until the field looks typed.
    bool typeInto(const QString &window, const FieldLook &look, const QString &text)
    {
        const bool typed = typeInto(window, look.area.center(), text,
                                    [&] { return fieldShows(window, look) > 0.6; });
        if (!typed)
            ADD_FAILURE() << "\"" << text.toStdString() << "\" not seen typed; "
                          << fieldShows(window, look) << " like it";
        return typed;
    }
    // Among the pixels of the field's area where its looks differ, the share where the window
    // shows the typed one.
    double fieldShows(const QString &window, const FieldLook &look) const
    {
        const QImage shot = x.grab(window);
        if (shot.isNull())
            return 0;
        return shareLike(shot.copy(look.area), look.before.copy(look.area),
                         look.after.copy(look.area));
    }

    // The sign-in page and the accounts, through the real views in this process.
    void mapSignIn(PageMap &map)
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
        map.loginButton = centre(button);
        map.loginPage = window.grab().toImage();
        map.username = lookOf(window, username, QStringLiteral("manager1"));
        map.password = lookOf(window, password, QStringLiteral("password1"));

        QTest::keyClicks(username, QStringLiteral("manager1"));
        QTest::keyClicks(password, QStringLiteral("password1"));
        QTest::qWait(50); // the page's state holder takes the typing first
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return findIn<SipCard>(app, QStringLiteral("sipCard_alpha_101")); }, 20000));
        QTest::qWait(100);
        map.sipCard = centre(findIn<SipCard>(app, QStringLiteral("sipCard_alpha_101")));
        map.accountsPage = window.grab().toImage();
        // Choosing the SIP login here would start a signed-in period in this process: not needed.
        displayMetrics->setWindow(nullptr);
        delete app;
        QTest::qWait(50);
    }

    // The main page as it opens (the dialer tab, no notice), its status menu and the close
    // confirmation, through the real views over scripted state holders.
    void mapMainPage(PageMap &map)
    {
        CoreNotificationsView::fadeInMs = 0;
        NeedToUpdateNotificationModal::slideMs = 0;
        CoreState start = signedInCoreState();
        FakeCore core(start);
        FakeVoIP voip{VoIPState{}};
        StageWindow stage;
        QWidget &window = stage.window;
        Navigator *navigator = stage.navigator;
        auto *page = new CorePage(core, voip, {});
        navigator->push(page, QStringLiteral("/core"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
        QTest::qWait(100);
        auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };
        QWidget *avatar = page->header()->statusButton();
        map.statusButton = centre(avatar);
        map.avatar = QRect(avatar->mapTo(&window, QPoint()), avatar->size());
        map.mainPage = window.grab().toImage();
        page->openMenu();
        QTest::qWait(50);
        auto *menu = page->menuPopup()->menu();
        map.logoutItem = centre(menu->findChild<QWidget *>(QStringLiteral("menuItem_Logout")));
        map.dndItem = centre(menu->findChild<QWidget *>(QStringLiteral("menuItem_dnd")));
        page->menuPopup()->dismiss();
        CoreState closing = core.state();
        closing.closeWindows = true;
        core.push(closing);
        QTest::qWait(100);
        ASSERT_NE(page->closeAppHost()->dialog(), nullptr);
        map.closeYes = centre(page->closeAppHost()->dialog()->content()->findChild<QWidget *>(
            QStringLiteral("closeAppYes")));
        displayMetrics->setWindow(nullptr);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
        m_app.kill();
        m_app.waitForFinished(5000);
    }

    QString appLog() const
    {
        QFile log(temp.filePath(QStringLiteral("app.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).right(3000)
                                             : QString();
    }

    // The main page's header and tab bar: what identifies it whatever its tab and bars show.
    static QImage mainFrame(const QImage &page)
    {
        const int top = 50, bottom = 56;
        QImage out(page.width(), top + bottom, page.format());
        QPainter painter(&out);
        painter.drawImage(QPoint(0, 0), page, QRect(0, 0, page.width(), top));
        painter.drawImage(QPoint(0, top), page, QRect(0, page.height() - bottom, page.width(), bottom));
        return out;
    }

    // Waits until the window shows a page like reference (only the main page's frame when
    // frameOnly) and holds still; saves what it showed last. A page still sliding in over
    // another is already mostly like the reference (both are mostly background), and a click
    // aimed at one of its controls then lands on the page beneath; on a loaded machine such a
    // frame can stay up for a while, so the page counts once a later picture shows it the same.
    bool waitForPage(const QString &window, const QImage &reference, const QString &name,
                     bool frameOnly = false)
    {
        QImage last;
        double best = 0;
        const auto like = [&](const QImage &shot) {
            return frameOnly ? pictureSimilarity(mainFrame(shot), mainFrame(reference))
                             : pictureSimilarity(shot, reference);
        };
        const bool shown = waitFor([&] {
            last = x.grab(window);
            best = like(last);
            if (best < kSamePage)
                return false;
            QTest::qWait(kPageSettleMs);
            const QImage again = x.grab(window);
            const double still = frameOnly
                                     ? pictureSimilarity(mainFrame(again), mainFrame(last), 8)
                                     : pictureSimilarity(again, last, 8);
            last = again;
            best = like(again);
            return still >= kStillPage && best >= kSamePage;
        });
        if (!last.isNull())
            last.save(shotPath(u"e2e_" + name));
        reference.save(shotPath(u"e2e_" + name + u"_expected"));
        if (!shown)
            ADD_FAILURE() << name.toStdString() << " not shown; best match " << best
                          << "\n" << appLog().toStdString();
        return shown;
    }

    // Waits until the window's picture satisfies done; saves the last one.
    bool waitForPicture(const QString &window, const std::function<bool(const QImage &)> &done,
                        const QString &name, int ms = 60000)
    {
        QImage last;
        const bool ok = waitFor([&] {
            last = x.grab(window);
            return !last.isNull() && done(last);
        }, ms);
        if (!last.isNull())
            last.save(shotPath(u"e2e_" + name));
        if (!ok)
            ADD_FAILURE() << name.toStdString() << " not seen\n" << appLog().toStdString();
        return ok;
    }

    // A JSON request to a local control port (the sandbox's or the far end's), bounded; the
    // answer's object, or an empty one.
    static nlohmann::ordered_json http(const QByteArray &verb, const QString &url,
                                       const nlohmann::ordered_json &body = {})
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url)};
        request.setTransferTimeout(10000);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = network.sendCustomRequest(
            request, verb, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 12000));
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        const auto parsed = nlohmann::ordered_json::parse(answer.toStdString(), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::ordered_json::object();
    }

    int received(const char *method) const
    {
        return int(sandbox->api().requestsFor(QString::fromLatin1(method)).size());
    }
    // REGISTER requests of the SIP login that reached the registrar so far.
    int registers() const { return int(kamailio.log().count(u"REQ REGISTER")); }

    void preconditions()
    {
        if (!XSession::xvfbAvailable())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is needed (scripts/install-deps)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            << "import (imagemagick) is needed (scripts/install-deps)";
    }

    // Starts the application and signs in with the keyboard and the mouse up to the main page.
    void signIn(const PageMap &map, QString &window)
    {
        QString error;
        ASSERT_TRUE(x.start(&error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(startApplication());
        ASSERT_TRUE(waitFor([&] {
            window = x.findWindow(kTitle);
            return !window.isEmpty() || m_app.state() == QProcess::NotRunning;
        }));
        ASSERT_FALSE(window.isEmpty()) << "no window\n" << appLog().toStdString();
        ASSERT_TRUE(waitForPage(window, map.loginPage, QStringLiteral("sign_in")));

        ASSERT_TRUE(typeInto(window, map.username, QStringLiteral("manager1")));
        ASSERT_TRUE(typeInto(window, map.password, QStringLiteral("password1")));
        // The page's state holder takes the typing on its next turns; a submit that comes first
        // does nothing. On a busy machine, submit again while the form is still shown.
        QTest::qWait(300);
        x.click(window, map.loginButton);
        if (!waitFor([&] { return received("tpxApplicationGetSips") >= 1; }, 15000)
            && pictureSimilarity(x.grab(window), map.loginPage) >= kSamePage)
            x.click(window, map.loginButton);
        ASSERT_TRUE(waitFor([&] { return received("tpxApplicationGetSips") >= 1; }))
            << appLog().toStdString();
        const auto signIn = nlohmann::ordered_json::parse(
            sandbox->api().requestsFor(QStringLiteral("tpxApplicationGetSips")).first().body.toStdString());
        EXPECT_EQ(signIn["params"]["data"]["login"], "manager1");
        ASSERT_TRUE(waitForPage(window, map.accountsPage, QStringLiteral("accounts")));

        x.click(window, map.sipCard);
        ASSERT_TRUE(waitFor([&] { return received("tpxApplicationAuthSips") >= 1; }))
            << appLog().toStdString();
        const auto authSips = nlohmann::ordered_json::parse(
            sandbox->api().requestsFor(QStringLiteral("tpxApplicationAuthSips")).first().body.toStdString());
        EXPECT_EQ(authSips["params"]["sips"], nlohmann::ordered_json::array({"alpha_101"}));
    }

    void mapAll(PageMap &map)
    {
        ASSERT_NO_FATAL_FAILURE(mapSignIn(map));
        ASSERT_NO_FATAL_FAILURE(mapMainPage(map));
        // The pages must be told apart by their pictures for the checks below to mean anything.
        ASSERT_LT(pictureSimilarity(map.loginPage, map.accountsPage), kSamePage);
        ASSERT_LT(pictureSimilarity(map.accountsPage, map.mainPage), kSamePage);
        ASSERT_LT(pictureSimilarity(map.loginPage, map.mainPage), kSamePage);
        sandbox->api().clearRequests();
    }

    KamailioFixture kamailio;
    PulseServer pulse;
    XSession x;
    QProcess m_app;
};
