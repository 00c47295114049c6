// The settings menu and its six screens on the real application's window: each opens from the
// status menu, a change made on a screen reaches the service on the back arrow (without the
// accounts' keys), and the changes are still there after the application was closed and
// started again over the same profile.
#include "app_e2e_fixture.h"
#include "bootstrap.h"
#include "storage/encrypted_local_storage.h"
#include "storage/key_file_source.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

using Json = nlohmann::ordered_json;

// The rows of the settings menu, in their order.
enum Row { Application, Notifications, Vantrel, CallHistory, VoIP, PowerDialer, kRows };
const char *const kRowNames[kRows] = {"application", "notifications", "vantrel",
                                      "call_history", "voip", "power_dialer"};

// What the test changes, and the values it changes them to.
Settings changed(Settings s)
{
    s.voIPSettings.declineInbound = false;                          // default: on
    s.callHistorySettings.periodInDays = QStringLiteral("14");      // default: "7"
    s.notificationsAndSoundsSettings.isMessengerPushNotificationEnabled = false; // default: on
    return s;
}

// The accounts' keys and the SIP password of the sandbox's manager: none may leave in the upload.
const QStringList kSecrets{QStringLiteral("test-kong-4242"), QStringLiteral("test-kong-4343"),
                           QStringLiteral("test-crm-token"), QStringLiteral("sip-secret-101")};

// Where the settings pages put their controls, and how they look (the same views in this
// process at the window's size), with the defaults and with the test's changes.
struct SettingsMap
{
    QPoint settingsItem, back;
    QPoint rows[kRows];
    QPoint decline, historyPeriod, push;
    QImage menu;
    QImage screens[kRows];
    QImage changedScreens[kRows];
};

class SettingsEndToEnd : public AppEndToEnd
{
protected:
    // The menu and every screen over a settings store holding settings, in English.
    void renderSettings(const Settings &settings, SettingsMap &map, QImage *screens)
    {
        translator->setLanguage(QStringLiteral("en"));
        // The application's font and colours, which size and colour the screens' controls; the
        // process's own come back afterwards for whatever runs next in it.
        const QFont font = QApplication::font();
        const QPalette palette = QApplication::palette();
        const auto restore = qScopeGuard([&] {
            QApplication::setFont(font);
            QApplication::setPalette(palette);
        });
        bindToolkit();
        CoreState start = signedInCoreState();
        // The devices of the fixture's sound server, as the application lists them.
        const AudioDevice input{QStringLiteral("mic"), QStringLiteral("Null Input")};
        const AudioDevice output{QStringLiteral("spk"), QStringLiteral("Null Output")};
        start.listAudioInputDevices = QList<AudioDevice>{input};
        start.listAudioOutputDevices = QList<AudioDevice>{output};
        start.selectedAudioInput = input;
        start.selectedAudioOutput = output;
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
        page->openMenu();
        QTest::qWait(50);
        QWidget *item = page->menuPopup()->menu()->findChild<QWidget *>(QStringLiteral("menuItem_Settings"));
        ASSERT_NE(item, nullptr);
        map.settingsItem = centre(item);
        page->menuPopup()->dismiss();

        SettingsContext context;
        context.settings = std::make_shared<SettingsDataProvider>(std::make_shared<MemoryLocalStorage>());
        context.settings->setSettings(settings);
        context.core = &core;
        context.voip = &voip;
        auto *menu = new SettingsView(context);
        navigator->push(menu, QString::fromUtf16(SettingsView::routeName));
        QTest::qWait(100);
        map.menu = window.grab().toImage();
        map.back = centre(menu->findChild<QToolButton *>(QStringLiteral("simplePageBack")));
        const QStringList icons = SettingsView::rowIcons();
        for (int row = 0; row < kRows; ++row) {
            QWidget *rowWidget = menu->findChild<QWidget *>(u"settingsRow_" + icons[row]);
            ASSERT_NE(rowWidget, nullptr) << kRowNames[row];
            map.rows[row] = centre(rowWidget);
            menu->openRow(row);
            QTest::qWait(100);
            QWidget *screen = navigator->topPage();
            screens[row] = window.grab().toImage();
            auto find = [&](const char *name) {
                QWidget *w = screen->findChild<QWidget *>(QString::fromLatin1(name));
                EXPECT_NE(w, nullptr) << name;
                return w ? centre(w) : QPoint();
            };
            if (row == VoIP)
                map.decline = find("declineInbound");
            if (row == CallHistory)
                map.historyPeriod = find("historyPeriod");
            if (row == Notifications)
                map.push = find("messengerPush");
            navigator->pop();
            QTest::qWait(50);
        }
        displayMetrics->setWindow(nullptr);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void mapSettings(SettingsMap &map)
    {
        ASSERT_NO_FATAL_FAILURE(renderSettings(changed(Settings::defaultState()), map, map.changedScreens));
        ASSERT_NO_FATAL_FAILURE(renderSettings(Settings::defaultState(), map, map.screens));
        // The pictures must tell the pages apart, and the changes must show, for the checks below
        // to mean anything.
        for (int row = 0; row < kRows; ++row) {
            ASSERT_LT(pictureSimilarity(map.menu, map.screens[row], 10), 0.995) << kRowNames[row];
            for (int other = 0; other < row; ++other)
                ASSERT_LT(pictureSimilarity(map.screens[other], map.screens[row], 10), 0.995)
                    << kRowNames[other] << " " << kRowNames[row];
        }
        for (const Row row : {VoIP, CallHistory, Notifications})
            ASSERT_LT(pictureSimilarity(map.screens[row], map.changedScreens[row], 10), 1.0)
                << kRowNames[row];
    }

    // How much shot looks like `like` rather than like any of others: the smallest share.
    static double likeRatherThan(const QImage &shot, const QImage &like, const QList<QImage> &others)
    {
        double least = 1;
        for (const QImage &other : others)
            least = std::min(least, shareLike(shot, other, like));
        return least;
    }

    // Waits until the window shows the settings screen of row (or the menu when row is kRows):
    // more like it than like the menu and every other screen.
    bool waitForSettingsPage(const QString &window, const SettingsMap &map, int row,
                             const QString &name)
    {
        const QImage &want = row == kRows ? map.menu : map.screens[row];
        QList<QImage> others;
        if (row != kRows)
            others << map.menu;
        for (int other = 0; other < kRows; ++other)
            if (other != row)
                others << map.screens[other];
        double best = 0;
        want.save(shotPath(u"e2e_" + name + u"_expected"));
        const bool shown = waitForPicture(window, [&](const QImage &shot) {
            best = likeRatherThan(shot, want, others);
            return best > 0.6;
        }, name, 30000);
        if (!shown)
            ADD_FAILURE() << name.toStdString() << ": best share " << best;
        return shown;
    }

    // Waits until the screen of row shows the test's changes rather than the defaults.
    bool waitForChanges(const QString &window, const SettingsMap &map, int row, const QString &name)
    {
        double best = 0;
        const bool shown = waitForPicture(window, [&](const QImage &shot) {
            best = shareLike(shot, map.screens[row], map.changedScreens[row]);
            return best > 0.6;
        }, name, 20000);
        if (!shown)
            ADD_FAILURE() << name.toStdString() << ": share like the changes " << best;
        return shown;
    }

    void key(const char *name) const
    {
        (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(name)});
    }

    // The status menu's "Settings", from the main page.
    void openSettings(const QString &window, const PageMap &pages, const SettingsMap &map)
    {
        x.click(window, pages.statusButton);
        QTest::qWait(400);
        x.click(window, map.settingsItem);
        ASSERT_TRUE(waitForSettingsPage(window, map, kRows, QStringLiteral("settings_menu")));
    }

    // The settings the application keeps on the disk, read from a copy of its data folder the
    // way it reads them itself (the store is sealed, and bound to the home folder it was made in).
    std::optional<Settings> storedSettings()
    {
        const QString home = temp.filePath(QStringLiteral("home"));
        QString folder;
        QDirIterator found(home, {QStringLiteral("preferences.json")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        if (found.hasNext())
            folder = QFileInfo(found.next()).absolutePath();
        EXPECT_FALSE(folder.isEmpty()) << "no preferences file under " << home.toStdString();
        if (folder.isEmpty())
            return std::nullopt;
        QTemporaryDir copy;
        for (const char *file : {"preferences.json", "storage.key"})
            EXPECT_TRUE(QFile::copy(folder + u'/' + QLatin1String(file), copy.filePath(QLatin1String(file))))
                << file;
        const QByteArray ownHome = qgetenv("HOME");
        qputenv("HOME", home.toUtf8());
        std::optional<Settings> out;
        {
            EncryptedLocalStorage::Options options = EncryptedLocalStorage::defaultOptions();
            options.preferencesPath = copy.filePath(QStringLiteral("preferences.json"));
            options.keychain = std::make_shared<KeyFileSource>(copy.filePath(QStringLiteral("none.key")));
            options.keyFile = std::make_shared<KeyFileSource>(copy.filePath(QStringLiteral("storage.key")));
            auto storage = std::make_shared<EncryptedLocalStorage>(options);
            try {
                awaitSync(storage->init());
                out = SettingsDataProvider(storage).getSettings();
            } catch (const std::exception &e) {
                ADD_FAILURE() << "the stored settings cannot be read: " << e.what();
            }
        }
        qputenv("HOME", ownHome);
        return out;
    }

    void closeApplication(const QString &window, const PageMap &pages)
    {
        ::kill(pid_t(m_app.processId()), SIGTERM);
        QTest::qWait(1000);
        ASSERT_TRUE(waitForPicture(window, [&](const QImage &shot) {
            return pictureSimilarity(mainFrame(shot), mainFrame(pages.mainPage)) < kSamePage;
        }, QStringLiteral("settings_close_confirmation"), 20000));
        x.click(window, pages.closeYes);
        ASSERT_TRUE(m_app.waitForFinished(15000)) << appLog().toStdString();
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
    }
};

TEST_F(SettingsEndToEnd, EveryScreenOpensChangesReachTheServiceAndOutliveARestart)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap pages;
    ASSERT_NO_FATAL_FAILURE(mapAll(pages));
    SettingsMap map;
    ASSERT_NO_FATAL_FAILURE(mapSettings(map));

    QString window;
    ASSERT_NO_FATAL_FAILURE(signIn(pages, window));
    ASSERT_TRUE(waitForPage(window, pages.mainPage, QStringLiteral("settings_main_page"), true));
    ASSERT_NO_FATAL_FAILURE(openSettings(window, pages, map));

    // Every screen in turn: it shows, the changes are made on three of them, and its back arrow
    // uploads the settings and leads back to the menu.
    for (int row = 0; row < kRows; ++row) {
        const QString name = u"settings_" + QLatin1String(kRowNames[row]);
        x.click(window, map.rows[row]);
        ASSERT_TRUE(waitForSettingsPage(window, map, row, name)) << appLog().toStdString();
        switch (row) {
        case VoIP:
            x.click(window, map.decline);
            break;
        case Notifications:
            x.click(window, map.push);
            break;
        case CallHistory:
            // The list opens on "7"; the next entry is "14".
            x.click(window, map.historyPeriod);
            QTest::qWait(400);
            key("Down");
            QTest::qWait(100);
            key("Return");
            break;
        default:
            break;
        }
        if (row == VoIP || row == Notifications || row == CallHistory) {
            EXPECT_TRUE(waitForChanges(window, map, row, name + u"_changed"));
        }
        const int uploads = received("saveSettings");
        x.click(window, map.back);
        EXPECT_TRUE(waitFor([&] { return received("saveSettings") > uploads; }, 20000))
            << name.toStdString() << ": no upload\n" << appLog().toStdString();
        ASSERT_TRUE(waitForSettingsPage(window, map, kRows, name + u"_back"));
    }

    // What the service keeps for the login: the changed values, and no key, token or password.
    const Json recorded = sandbox->api().state()["settings"];
    ASSERT_TRUE(recorded.contains("manager1")) << recorded.dump();
    const QByteArray copy = QByteArray::fromBase64(
        QByteArray::fromStdString(recorded["manager1"].get<std::string>()));
    const Json uploaded = Json::parse(copy.toStdString(), nullptr, false);
    ASSERT_TRUE(uploaded.is_object()) << copy.toStdString();
    EXPECT_EQ(uploaded["voIPSettings"]["declineInbound"], false);
    EXPECT_EQ(uploaded["callHistorySettings"]["periodInDays"], "14");
    EXPECT_EQ(uploaded["notificationsAndSoundsSettings"]["isMessengerPushNotificationEnabled"], false);
    EXPECT_EQ(uploaded["applicationSettings"]["lang"], "en");
    for (const QString &secret : kSecrets)
        EXPECT_FALSE(copy.contains(secret.toUtf8())) << secret.toStdString();
    // Every upload, not only the last, goes without them.
    for (const auto &request : sandbox->api().requestsFor(QStringLiteral("saveSettings"))) {
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        const QByteArray each = QByteArray::fromBase64(
            QByteArray::fromStdString(body["params"].value("settings", std::string())));
        for (const QString &secret : kSecrets)
            EXPECT_FALSE(each.contains(secret.toUtf8())) << secret.toStdString();
    }

    // Back to the main page; closing asks first.
    x.click(window, map.back);
    ASSERT_TRUE(waitForPage(window, pages.mainPage, QStringLiteral("settings_main_page_again"), true));
    ASSERT_NO_FATAL_FAILURE(closeApplication(window, pages));

    // The changes were stored on the disk.
    const std::optional<Settings> stored = storedSettings();
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->voIPSettings.declineInbound);
    EXPECT_EQ(stored->callHistorySettings.periodInDays, u"14");
    EXPECT_FALSE(stored->notificationsAndSoundsSettings.isMessengerPushNotificationEnabled);

    // Started again over the same profile: the screens show the changes.
    ASSERT_NO_FATAL_FAILURE(startApplication());
    window.clear();
    ASSERT_TRUE(waitFor([&] {
        window = x.findWindow(kTitle);
        return !window.isEmpty() || m_app.state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(window.isEmpty()) << "no window after the restart\n" << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, pages.mainPage, QStringLiteral("settings_restarted"), true));
    ASSERT_NO_FATAL_FAILURE(openSettings(window, pages, map));
    for (const Row row : {Notifications, CallHistory, VoIP}) {
        const QString name = u"settings_" + QLatin1String(kRowNames[row]) + u"_restored";
        x.click(window, map.rows[row]);
        ASSERT_TRUE(waitForSettingsPage(window, map, row, name));
        EXPECT_TRUE(waitForChanges(window, map, row, name));
        x.click(window, map.back);
        ASSERT_TRUE(waitForSettingsPage(window, map, kRows, name + u"_back"));
    }
}

} // namespace
