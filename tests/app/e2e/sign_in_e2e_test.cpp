// The sign-in, the line and the language switch, seen on the real application's window.
#include "app_e2e_fixture.h"

namespace {

class SignInEndToEnd : public AppEndToEnd
{
};


TEST_F(SignInEndToEnd, SignsInWithTheKeyboardAndMouseAndSignsOutThroughTheStatusMenu)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    QString window;
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("main_page"), true));

    // The status menu: "Do not disturb" turns the ring red; "Logout" signs out at the service.
    EXPECT_EQ(countColour(x.grab(window), kDndRed, map.avatar), 0) << "the ring starts green";
    x.click(window, map.statusButton);
    QTest::qWait(300);
    x.click(window, map.dndItem);
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        return countColour(shot, kDndRed, map.avatar) > 40;
    }, QStringLiteral("status_dnd"), 20000));
    x.click(window, map.statusButton);
    QTest::qWait(300);
    x.click(window, map.logoutItem);
    EXPECT_TRUE(waitFor([&] { return received("tpxApplicationLogout") >= 1; }))
        << appLog().toStdString();
    EXPECT_TRUE(waitForPage(window, map.loginPage, QStringLiteral("signed_out")));
}

TEST_F(SignInEndToEnd, TheLineRegistersFollowsTheRegistrarAndTheConfirmedCloseUnregisters)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    QString window;
    const int before = registers();
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));

    // Signed in: the line registers and no telephony banner is shown.
    ASSERT_TRUE(waitFor([&] { return registers() > before; }, 30000)) << appLog().toStdString();
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("registered"), true));
    EXPECT_EQ(countColour(x.grab(window), kPbxOrange), 0);

    // The registrar goes away: the orange banner comes.
    kamailio.stop(true);
    ASSERT_TRUE(waitForPicture(window, [](const QImage &shot) {
        return countColour(shot, kPbxOrange) > 400 * 20;
    }, QStringLiteral("registrar_down")));

    // It comes back: the line registers again and the banner goes.
    const int beforeRestart = registers();
    QString error;
    ASSERT_TRUE(kamailio.restart(&error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return registers() > beforeRestart; }, 60000))
        << appLog().toStdString();
    ASSERT_TRUE(waitForPicture(window, [](const QImage &shot) {
        return countColour(shot, kPbxOrange) == 0;
    }, QStringLiteral("registrar_back")));

    // A request to end the application asks first; "Yes" unregisters and the process ends.
    const int beforeClose = registers();
    ::kill(pid_t(m_app.processId()), SIGTERM);
    QTest::qWait(1000);
    ASSERT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        return pictureSimilarity(mainFrame(shot), mainFrame(map.mainPage)) < kSamePage;
    }, QStringLiteral("close_confirmation"), 20000));
    EXPECT_EQ(m_app.state(), QProcess::Running);
    x.click(window, map.closeYes);
    ASSERT_TRUE(m_app.waitForFinished(15000)) << appLog().toStdString();
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    EXPECT_GT(registers(), beforeClose) << "no unregistration reached the registrar";
}

// The whole way of a language change: status menu, "Settings", "Application settings", the
// language drop-down with the keyboard; the main window shows Ukrainian without a restart, and
// the back arrow uploads the settings with the new language and without the accounts' keys.
TEST_F(SignInEndToEnd, ALanguageChosenInApplicationSettingsRetranslatesTheMainWindow)
{
    ASSERT_NO_FATAL_FAILURE(preconditions());
    PageMap map;
    ASSERT_NO_FATAL_FAILURE(mapAll(map));
    QPoint settingsItem, applicationRow, languageBox, back;
    QImage mainUk;
    {
        CoreState start;
        start.profileName = QStringLiteral("manager1");
        start.lang = QStringLiteral("uk");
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
        mainUk = window.grab().toImage();
        translator->setLanguage(QStringLiteral("en"));
        auto centre = [&window](QWidget *w) { return w->mapTo(&window, w->rect().center()); };
        page->openMenu();
        QTest::qWait(50);
        settingsItem = centre(page->menuPopup()->menu()->findChild<QWidget *>(QStringLiteral("menuItem_Settings")));
        page->menuPopup()->dismiss();
        SettingsContext context;
        context.settings = std::make_shared<SettingsDataProvider>(std::make_shared<MemoryLocalStorage>());
        context.core = &core;
        context.voip = &voip;
        auto *menu = new SettingsView(context);
        navigator->push(menu, QStringLiteral("SettingsView"));
        QTest::qWait(50);
        applicationRow = centre(menu->findChild<QWidget *>(QStringLiteral("settingsRow_settings")));
        menu->openRow(0);
        QTest::qWait(50);
        QWidget *screen = navigator->topPage();
        languageBox = centre(screen->findChild<QComboBox *>(QStringLiteral("language")));
        back = centre(screen->findChild<QToolButton *>(QStringLiteral("simplePageBack")));
        displayMetrics->setWindow(nullptr);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_LT(shareLike(mainFrame(map.mainPage), mainFrame(map.mainPage), mainFrame(mainUk)), 0.1);

    QString window;
    ASSERT_NO_FATAL_FAILURE(signIn(map, window));
    ASSERT_TRUE(waitForPage(window, map.mainPage, QStringLiteral("main_page_en"), true));
    x.click(window, map.statusButton);
    QTest::qWait(400);
    x.click(window, settingsItem);
    QTest::qWait(800);
    x.click(window, applicationRow);
    QTest::qWait(800);
    x.click(window, languageBox);
    QTest::qWait(400);
    // The list opens on "English"; the next entry is Ukrainian.
    (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down")});
    QTest::qWait(100);
    (void)x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(800);
    (void)x.grab(window).save(shotPath(QStringLiteral("e2e_application_settings_uk")));
    x.click(window, back); // the screen: uploads and pops
    ASSERT_TRUE(waitFor([&] { return received("saveSettings") >= 1; }, 20000)) << appLog().toStdString();
    QTest::qWait(800);
    x.click(window, back); // the menu: back to the main page
    EXPECT_TRUE(waitForPicture(window, [&](const QImage &shot) {
        return shareLike(mainFrame(shot), mainFrame(map.mainPage), mainFrame(mainUk)) > 0.6;
    }, QStringLiteral("main_page_uk"), 20000));

    const auto request = nlohmann::ordered_json::parse(
        sandbox->api().requestsFor(QStringLiteral("saveSettings")).last().body.toStdString());
    const QByteArray copy = QByteArray::fromBase64(
        QByteArray::fromStdString(request["params"]["settings"].get<std::string>()));
    const auto uploaded = nlohmann::ordered_json::parse(copy.toStdString());
    EXPECT_EQ(uploaded["applicationSettings"]["lang"], "uk");
    for (const auto &account : uploaded["accountsSettings"]["accounts"]) {
        EXPECT_TRUE(!account.contains("kongAuthKey") || account["kongAuthKey"] == ""
                    || account["kongAuthKey"].is_null());
        EXPECT_TRUE(!account.contains("apiToken") || account["apiToken"].is_null());
    }
}

} // namespace
