// The settings menu and its six screens over the real settings store and the real state holders
// of the screens, with a scripted main state holder that records what the screens send it.
#include "../core/scripted_bloc.h"
#include "../kit/kit_test_support.h"
#include "await_sync.h"
#include "config/app_config.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/pages/simple_page.h"
#include "login/stun_server_field.h"
#include "settings/settings_screens.h"
#include "settings/settings_view.h"
#include "storage/local_storage.h"
#include "store_data_providers/settings_data_provider.h"
#include "untranslated_texts.h"
#include "version/app_version.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using FakeCore = ScriptedBloc<CoreEvent, CoreState, CoreScreenSizeChangedEvent>;
using FakeVoIP = ScriptedBloc<VoIPEvent, VoIPState, TickCallVoipEvent>;

// Keeps the settings in memory, so each test starts with an empty store and leaves nothing on
// disk. The coroutines never suspend, so a write is done by the time the call returns.
class MemoryStore final : public LocalStorage
{
public:
    QCoro::Task<> init() override { co_return; }
    std::optional<Map> get(const QString &key) override
    {
        // The key is looked up first because operator[] on a non-const map would insert an empty
        // entry for a missing key, and the caller could no longer tell "never stored" from "stored
        // empty".
        return values.contains(key) ? std::optional<Map>(values[key]) : std::nullopt;
    }
    // Key and value are taken by value, as a coroutine's parameters must outlive the caller's
    // temporaries if it ever suspends.
    QCoro::Task<> set(QString key, Map value) override
    {
        values[key] = std::move(value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, Map> values;
};

// Clicks a widget that must exist and be visible, so a wrong object name or a hidden button is
// reported as a failure and not as a crash. A failed ASSERT leaves only this helper; the calling
// test goes on.
void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    // A check box takes a click on its box or its text, not on the empty rest of its row.
    const QPoint at = qobject_cast<QCheckBox *>(w) ? QPoint(10, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

// Runs the event loop in five short rounds, because handling one event often posts another, such
// as a store followed by a rebuild followed by a layout. Work that takes longer, like copying a
// file, needs QTest::qWaitFor instead.
void settleLoop()
{
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(2);
        QCoreApplication::processEvents();
    }
}

// Picks entry text of a drop-down as the user does with the keyboard.
void choose(QComboBox *box, const QString &text)
{
    ASSERT_NE(box, nullptr);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // Keys are sent one step at a time, so going from entry 1 to entry 3 presses Down twice and
    // selects entry 2 on the way. If the entry is already current, no key is sent and nothing is
    // stored. The loops end only when the index arrives, so the box has to be enabled and react to
    // the arrow keys.
    box->setFocus();
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
    settleLoop();
}

// Texts that may stay the same in every language: those with a three-part version number, an
// address with a port such as stun.one.lan:3478, the apply button's text and the default
// ringtone's file name. The first pattern needs a word boundary before the number, so "Version
// 1.2.3" matches but "v1.2.3" does not.
QList<QRegularExpression> outside()
{
    return {QRegularExpression(QStringLiteral(".*\\b\\d+\\.\\d+\\.\\d+\\b.*")),
            QRegularExpression(QStringLiteral("[\\w.-]+:\\d+")),
            QRegularExpression(QStringLiteral("Apply changes now")),
            QRegularExpression(QStringLiteral("ringtone\\.mp3"))};
}

// Builds the menu over a blank "/core" page for each test, with real settings on a memory store
// and scripted state holders that record the events sent to them. Tests open a screen with
// openRow(), work its controls, then compare stored() and the recorded events with what they
// expect.
class SettingsViews : public ::testing::Test
{
protected:
    SettingsViews()
    {
        // The configuration outlives a single test, so only the first one sets it up. A test that
        // replaces the stage therefore has to put a usual one back itself.
        if (!appConfig->hasStage())
            appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        // Waits for the version before the menu is built, because the menu shows it.
        awaitSync(appVersion->ensureInitialized());
        context.settings = settings;
        context.core = &core;
        context.voip = &voip;
        context.ringtoneFolder = [this]() -> std::optional<QString> { return dir.path(); };
        // Stands in for the file dialog. It reads picked at the moment of the call, so a test sets
        // that field just before it clicks the choose button; left unset, it means no file was
        // chosen.
        context.pickAudioFile = [this](QWidget *) { return picked; };
        navigator = new Navigator;
        // Without an animation a push or pop shows its result at once, so the tests can check the
        // top page right after a click.
        navigator->setTransitionDuration(0);
        // The blank page gives the menu something to go back to; its route name is what the tests
        // look for after leaving the menu.
        navigator->push(new QWidget, QStringLiteral("/core"));
        menu = new SettingsView(context);
        navigator->push(menu, QString::fromUtf16(SettingsView::routeName));
        window.show(navigator);
        settleLoop();
    }
    // Runs even when an ASSERT ends a test early, so a test that switched to Ukrainian cannot
    // change the texts the next one expects.
    ~SettingsViews() override { translator->setLanguage(QStringLiteral("en")); }

    // Falls back to the defaults while nothing has been stored, so a test can read a field before
    // the first change.
    Settings stored() const { return settings->getSettings().value_or(Settings::defaultState()); }
    // Rows count from 0 in menu order: application, notifications, Vantrel, call history, VoIP,
    // Power Dialer. The returned page belongs to the navigator, so the pointer must not be used
    // once the page has been popped.
    QWidget *openRow(int index)
    {
        menu->openRow(index);
        settleLoop();
        return navigator->topPage();
    }
    // Gives null when the page holds no SimplePage or no back button; click() then reports it.
    static QToolButton *backOf(QWidget *page)
    {
        const auto pages = page->findChildren<SimplePage *>();
        return pages.isEmpty() ? nullptr
                               : pages.first()->findChild<QToolButton *>(QStringLiteral("simplePageBack"));
    }

    std::shared_ptr<MemoryStore> storage = std::make_shared<MemoryStore>();
    std::shared_ptr<SettingsDataProvider> settings = std::make_shared<SettingsDataProvider>(storage);
    FakeCore core{CoreState{}};
    FakeVoIP voip{VoIPState{}};
    QTemporaryDir dir;
    std::optional<QString> picked;
    SettingsContext context;
    // Declared after the store, the state holders and the context, so it is destroyed before them
    // and its widgets never outlive what they point to.
    KitWindow window{400, 710};
    Navigator *navigator = nullptr;
    SettingsView *menu = nullptr;
};

} // namespace

TEST_F(SettingsViews, MenuListsTheSixScreensAndCopiesTheVersion)
{
    QStringList titles;
    for (QLabel *label : menu->findChildren<QLabel *>(QStringLiteral("settingsRowTitle")))
        titles << label->text();
    EXPECT_EQ(titles, (QStringList{u"Application settings"_qs, u"Notifications and sounds"_qs,
                                   u"Vantrel settings"_qs, u"Call history settings"_qs,
                                   u"VoIP settings"_qs, u"Power Dialer settings"_qs}));
    auto *version = menu->findChild<QLabel *>(QStringLiteral("settingsVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), appVersion->fullName());
    // Emptied first, so text left over from an earlier run cannot make the check pass.
    QGuiApplication::clipboard()->clear();
    click(version);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), appVersion->fullName());
    saveScreenshot(window.window(), QStringLiteral("settings_menu"));

    // A tap on a row opens its screen.
    click(menu->findChild<QWidget *>(QStringLiteral("settingsRow_call_history")));
    EXPECT_EQ(navigator->topRouteName(), u"CallHistorySettingsView");
}

TEST_F(SettingsViews, ScreenBackUploadsAndPopsAtOnceMenuBackUploadsNothing)
{
    QWidget *screen = openRow(3);
    ASSERT_EQ(navigator->topRouteName(), u"CallHistorySettingsView");
    click(backOf(screen));
    // Popped before the upload has even started.
    EXPECT_EQ(navigator->topRouteName(), u"SettingsView");
    // The event is handled only when the scripted state holder gets its turn, so the count is read
    // after settling.
    core.settle();
    const auto uploads = core.of<CoreSaveSettingsToCloudEvent>();
    ASSERT_EQ(uploads.size(), 1u) << "uploaded even with nothing changed";
    EXPECT_TRUE(uploads.front().isNeedShowReport);

    click(backOf(menu));
    core.settle();
    EXPECT_EQ(navigator->topRouteName(), u"/core");
    // The list keeps all events since the test began: the one upload is still the screen's, and
    // leaving the menu added none.
    EXPECT_EQ(core.of<CoreSaveSettingsToCloudEvent>().size(), 1u);
}

TEST_F(SettingsViews, EachControlStoresItsValueAtOnce)
{
    // Call history.
    QWidget *history = openRow(3);
    auto *period = history->findChild<QComboBox *>(QStringLiteral("historyPeriod"));
    auto *limit = history->findChild<QComboBox *>(QStringLiteral("historyLimit"));
    EXPECT_EQ(period->currentText(), u"7");
    EXPECT_EQ(limit->currentText(), u"25");
    choose(period, QStringLiteral("60"));
    choose(limit, QStringLiteral("100"));
    EXPECT_EQ(stored().callHistorySettings.periodInDays, u"60");
    EXPECT_EQ(stored().callHistorySettings.callsLimit, u"100");
    click(backOf(history));

    // Vantrel.
    QWidget *vantrel = openRow(2);
    EXPECT_EQ(vantrel->findChild<QComboBox *>(QStringLiteral("vantrelSessions"))->currentText(), u"10");
    choose(vantrel->findChild<QComboBox *>(QStringLiteral("vantrelSessions")), QStringLiteral("20"));
    // This box starts checked, so one click turns it off. The general info box is left alone and
    // must stay on, which shows that storing one value does not disturb its neighbours.
    click(vantrel->findChild<QCheckBox *>(QStringLiteral("vantrelTopPages")));
    settleLoop();
    EXPECT_EQ(stored().vantrelSettings.sessionsLimit, u"20");
    EXPECT_FALSE(stored().vantrelSettings.enabledTopPagesForPeriod);
    EXPECT_TRUE(stored().vantrelSettings.enabledGeneralInfo);
    click(backOf(vantrel));

    // Power dialer.
    QWidget *dialer = openRow(5);
    auto *priority = dialer->findChild<QCheckBox *>(QStringLiteral("dialerPriority"));
    EXPECT_FALSE(priority->isChecked());
    click(priority);
    choose(dialer->findChild<QComboBox *>(QStringLiteral("dialerTimeout")), QStringLiteral("1"));
    settleLoop();
    EXPECT_TRUE(stored().powerDialerSettings.isPriority);
    EXPECT_EQ(stored().powerDialerSettings.timeoutBetweenCalls, u"1");
    click(backOf(dialer));

    // Opened again, a screen shows what the last visit stored.
    QWidget *again = openRow(3);
    EXPECT_EQ(again->findChild<QComboBox *>(QStringLiteral("historyPeriod"))->currentText(), u"60");
    // Three screens were left with their back button, so there are three uploads; the fourth is
    // still open and has sent none.
    EXPECT_EQ(core.of<CoreSaveSettingsToCloudEvent>().size(), 3u);
}

TEST_F(SettingsViews, AValueFromAnotherMachineIsShownNotReplaced)
{
    Settings s;
    s.callHistorySettings.periodInDays = QStringLiteral("90");
    // Stored before the screen opens, as if it had come from elsewhere. The two checks below are
    // separate because a drop-down could show 90 and still write another value back while it is
    // being filled.
    settings->setSettings(s);
    QWidget *history = openRow(3);
    EXPECT_EQ(history->findChild<QComboBox *>(QStringLiteral("historyPeriod"))->currentText(), u"90");
    EXPECT_EQ(stored().callHistorySettings.periodInDays, u"90");
}

TEST_F(SettingsViews, VoIPScreenShowsErrorsAndApplyOnlyAfterAValidEdit)
{
    Settings s;
    s.voIPSettings.userSTUNServer = QStringLiteral("stun.mine.lan:3478");
    settings->setSettings(s);
    QWidget *screen = openRow(4);
    auto *field = screen->findChild<STUNServerField *>(QStringLiteral("stunServer"));
    auto *apply = screen->findChild<QWidget *>(QStringLiteral("applyStun"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->edit()->text(), u"stun.mine.lan:3478");
    EXPECT_TRUE(field->errorText().isEmpty());
    // A valid address that was already stored is no edit, so there is nothing to apply yet.
    EXPECT_FALSE(apply->isVisible());

    field->edit()->clear();
    QTest::keyClicks(field->edit(), QStringLiteral("other.stun.lan:19302"));
    settleLoop();
    EXPECT_TRUE(apply->isVisible());
    EXPECT_EQ(stored().voIPSettings.userSTUNServer, u"other.stun.lan:19302");
    // The extra digit turns port 19302 into 193029, above the highest port 65535. The field
    // reports the error and the button goes, while the store keeps the last valid address.
    QTest::keyClicks(field->edit(), QStringLiteral("9"));
    settleLoop();
    EXPECT_FALSE(apply->isVisible());
    EXPECT_EQ(field->errorText(), i18n("STUN server is wrong format"));
    EXPECT_EQ(stored().voIPSettings.userSTUNServer, u"other.stun.lan:19302");
    // Takes the extra digit away again, since the steps below need a valid address and a visible
    // button.
    QTest::keyClick(field->edit(), Qt::Key_Backspace);
    settleLoop();
    saveScreenshot(window.window(), QStringLiteral("settings_voip_apply"));

    // During a call the reconnect would end it: the button waits.
    VoIPState inCall;
    inCall.calls = std::make_shared<ExtendedCallMap>();
    // A null call is enough here: the button depends on there being an entry in the map, not on
    // the call itself.
    inCall.calls->insert(QStringLiteral("c1"), nullptr);
    voip.push(inCall);
    EXPECT_FALSE(apply->isEnabled());
    voip.push(VoIPState{});
    EXPECT_TRUE(apply->isEnabled());
    click(apply);
    voip.settle();
    EXPECT_EQ(voip.of<ReconnectVoIPEvent>().size(), 1u);
    settleLoop();
    // Once the reconnect is requested the edit counts as applied, so the button hides until the
    // next one.
    EXPECT_FALSE(apply->isVisible());
}

// The hint and the help name the deployment's STUN servers; a deployment with none or one still
// reads as whole sentences.
TEST_F(SettingsViews, VoIPScreenNamesTheDeploymentsStunServersInWholeSentences)
{
    struct Case
    {
        QStringList servers;
        QString hint, help;
    };
    const QString own = QStringLiteral(
        "To use your custom STUN-server with max priority, enter its address in the field.");
    // Covers none, one and three servers. The "stun:" prefix is dropped and the hint names the
    // first server. With three servers the help names only the first and the last, a.lan and
    // c.lan, and skips b.lan.
    const Case cases[] = {
        {{}, QStringLiteral("Provide custom STUN server"), own},
        {{QStringLiteral("stun:stun.one.lan:3478")},
         QStringLiteral("Provide custom STUN server like stun.one.lan:3478"),
         u"The default STUN-server address is stun.one.lan:3478. "_qs + own},
        {{QStringLiteral("stun:a.lan:3478"), QStringLiteral("stun:b.lan:3478"), QStringLiteral("stun:c.lan:3478")},
         QStringLiteral("Provide custom STUN server like a.lan:3478"),
         u"The default STUN-server addresses are a.lan:3478 and c.lan:3478. "_qs + own},
    };
    // Puts a plain stage back however the test ends, also after a failed ASSERT. The fixture sets
    // up a stage only when there is none, so later tests would otherwise run with the servers of
    // the last case.
    const auto restore = qScopeGuard([] {
        appConfig.reset();
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    });
    for (const Case &c : cases) {
        auto stage = std::make_shared<SandboxStage>();
        // The servers are filled in before the configuration takes the stage, and the screen is
        // opened only after that, so its texts are built from this case.
        stage->iceServers = c.servers;
        appConfig.reset();
        appConfig->ensureInitialized(stage);
        QWidget *screen = openRow(4);
        auto *field = screen->findChild<STUNServerField *>(QStringLiteral("stunServer"));
        auto *help = screen->findChild<QLabel *>(QStringLiteral("stunHelp"));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(field->edit()->placeholderText(), c.hint) << c.servers.size();
        EXPECT_EQ(help->text(), c.help) << c.servers.size();
        // Removes the screen so that the next case builds a new one over the menu.
        navigator->pop();
        settleLoop();
    }
}

TEST_F(SettingsViews, RingtoneScreenCopiesShowsAndResets)
{
    // The user's file lies in a folder of its own, apart from the one where the application keeps
    // its copy, so the checks can tell the two files apart.
    QTemporaryDir userDir;
    QFile song(userDir.filePath(QStringLiteral("song.mp3")));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.write("x");
    // Closing writes the byte out, so the file is complete before the screen copies it.
    song.close();
    QWidget *screen = openRow(1);
    auto *name = screen->findChild<QLabel *>(QStringLiteral("ringtoneFileName"));
    auto *reset = screen->findChild<QToolButton *>(QStringLiteral("defaultRingtone"));
    EXPECT_EQ(name->text(), u"ringtone.mp3");
    EXPECT_FALSE(reset->isVisible());
    // Device lists are missing: both drop-downs are disabled and say so.
    auto *input = screen->findChild<QComboBox *>(QStringLiteral("audioInput"));
    EXPECT_FALSE(input->isEnabled());
    EXPECT_EQ(input->currentText(), i18n("Unknown"));

    picked = song.fileName();
    click(screen->findChild<QToolButton *>(QStringLiteral("chooseRingtone")));
    // The copy may finish after the click returns, so the test waits for the label, for up to two
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->text() == u"song.mp3"; }, 2000));
    EXPECT_TRUE(reset->isVisible());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("song.mp3"))));
    saveScreenshot(window.window(), QStringLiteral("settings_ringtone_custom"));
    click(reset);
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->text() == u"ringtone.mp3"; }, 2000));
    // Checked as soon as the label has changed, so the copy has to be gone before the default name
    // appears. The user's own file must survive the reset.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("song.mp3"))));
    EXPECT_TRUE(QFile::exists(song.fileName()));

    // A new selection from the main state holder rebuilds the screen.
    CoreState devices;
    devices.listAudioInputDevices = QList<AudioDevice>{{u"m1"_qs, u"Microphone A"_qs, AudioDeviceType::input},
                                                      {u"m2"_qs, u"Microphone B"_qs, AudioDeviceType::input}};
    devices.selectedAudioInput = devices.listAudioInputDevices->at(1);
    core.push(devices);
    // The same drop-down pointer is used before and after the new state, so the screen has to
    // refill its controls and not replace them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->currentText() == u"Microphone B"; }, 2000));
    EXPECT_TRUE(input->isEnabled());
    choose(input, QStringLiteral("Microphone A"));
    core.settle();
    ASSERT_EQ(core.of<CoreUpdateAudioInputEvent>().size(), 1u);
    // The event carries the device itself, so it is recognised by its id and not by the name on
    // screen.
    EXPECT_EQ(core.of<CoreUpdateAudioInputEvent>().front().device.id, u"m1");
}

// The language drop-down stores the key, then asks the main state holder to apply it; once the
// translator switches, the open screen and the menu below it show the new language.
TEST_F(SettingsViews, ChoosingALanguageStoresItAndTheScreenTakesIt)
{
    QWidget *screen = openRow(0);
    auto *lang = screen->findChild<QComboBox *>(QStringLiteral("language"));
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(lang->currentData().toString(), u"en");
    // Looks the entry up by its key, because the visible name depends on the current language.
    const int uk = lang->findData(QStringLiteral("uk"));
    ASSERT_GE(uk, 0);
    choose(lang, lang->itemText(uk));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored().applicationSettings.lang == u"uk"; }, 2000));
    core.settle();
    EXPECT_EQ(core.of<ApplyAppSettingsEvent>().size(), 1u);

    const QHash<QString, QString> table = Translator::loadTable(QStringLiteral("uk"));
    // The scripted state holder only records the request to apply the language, so the test
    // switches the translator itself, as the real one would.
    ASSERT_TRUE(translator->setLanguage(QStringLiteral("uk")));
    settleLoop();
    // The page and its drop-down are looked up again, because the switch may have rebuilt them and
    // left the old pointers dangling.
    screen = navigator->topPage();
    auto *title = screen->findChild<QLabel *>(QStringLiteral("simplePageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), table.value(u"Application settings"_qs));
    EXPECT_EQ(screen->findChild<QCheckBox *>(QStringLiteral("alwaysOnTop"))->text(),
              table.value(u"Always on top"_qs));
    lang = screen->findChild<QComboBox *>(QStringLiteral("language"));
    EXPECT_EQ(lang->currentData().toString(), u"uk");
    EXPECT_EQ(lang->currentText(), table.value(u"Ukrainian"_qs));
    saveScreenshot(window.window(), QStringLiteral("settings_application_after_switch_uk"));
    click(backOf(screen));
    EXPECT_EQ(menu->findChildren<QLabel *>(QStringLiteral("settingsRowTitle")).first()->text(),
              table.value(u"Application settings"_qs));
    // The menu, rebuilt in the new language while under the screen, still leads back.
    settleLoop();
    click(backOf(menu));
    settleLoop();
    EXPECT_EQ(navigator->topRouteName(), u"/core");
}

// Every screen at both widths, in English and through a marked table in Ukrainian: nothing shown
// untranslated, nothing cut.
struct ScreenCase
{
    // Becomes part of the test name and the screenshot name, so it must be unique and use only
    // letters, digits and underscores.
    const char *name;
    int row; // -1: the menu itself
};
class SettingsScreenPictures : public SettingsViews,
                               public ::testing::WithParamInterface<std::tuple<ScreenCase, int>>
{};

TEST_P(SettingsScreenPictures, ShowsEveryTextTranslated)
{
    const auto &[c, width] = GetParam();
    for (const QString &lang : {u"en"_qs, u"uk"_qs}) {
        // Lives until the end of this turn of the loop, so the marked table is in force while the
        // screen is built, measured and searched.
        std::unique_ptr<MarkedLanguage> marked;
        if (lang != u"en")
            marked = std::make_unique<MarkedLanguage>(lang);
        // Resized before the screen opens, so it is laid out at the tested width from the start.
        window.resize(width, 710);
        if (c.row >= 0)
            openRow(c.row);
        settleLoop();
        QWidget *top = navigator->topPage();
        // Every label fits its width: a long translation wraps instead of running off.
        for (QLabel *label : top->findChildren<QLabel *>()) {
            // Labels that wrap are left out, since their preferred width says nothing about
            // whether the text fits. Two pixels of tolerance allow for rounding in the text
            // measure.
            if (label->isVisible() && !label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_LE(label->sizeHint().width(), label->width() + 2)
                    << c.name << " " << lang.toStdString() << ": " << label->text().toStdString();
            }
        }
        // Nothing reaches past the window's right edge, and a check box has the height its
        // wrapped text needs.
        for (QWidget *w : top->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            // Maps the point just past the widget's right edge, so a value equal to the window
            // width still fits. At width 320 a widget at x 16 may be 304 wide; with 305 it ends at
            // 321 and fails.
            EXPECT_LE(w->mapTo(window.window(), QPoint(w->width(), 0)).x(), width)
                << c.name << " " << lang.toStdString() << ": " << w->metaObject()->className()
                << " " << w->objectName().toStdString();
            if (auto *box = qobject_cast<QCheckBox *>(w)) {
                EXPECT_GE(box->height(), box->heightForWidth(box->width()))
                    << c.name << " " << lang.toStdString() << ": " << box->text().toStdString();
            }
        }
        saveScreenshot(window.window(), u"settings_" + QString::fromLatin1(c.name) + u'_'
                                            + QString::number(width) + u'_' + lang);
        // Only the marked table lets a translated text be told from one left in English, so the
        // English turn skips this search.
        if (marked) {
            EXPECT_EQ(untranslatedTexts(window.window(), outside()), QStringList()) << c.name;
        }
        // The menu case opened nothing, so it must not pop: that would remove the menu before the
        // second language.
        if (c.row >= 0)
            navigator->pop();
        settleLoop();
    }
}

// Seven screens at two widths make 14 tests, each running both languages. The last argument names
// them, for example voip_320.
INSTANTIATE_TEST_SUITE_P(
    Screens, SettingsScreenPictures,
    ::testing::Combine(::testing::Values(ScreenCase{"menu", -1}, ScreenCase{"application", 0},
                                         ScreenCase{"notifications", 1}, ScreenCase{"vantrel", 2},
                                         ScreenCase{"call_history", 3}, ScreenCase{"voip", 4},
                                         ScreenCase{"power_dialer", 5}),
                       ::testing::Values(320, 600)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_"
               + std::to_string(std::get<1>(info.param));
    });
