/*
 * Fills the settings screens for the application, notifications and sounds, Vantrel, call history,
 * VoIP and the power dialer. Each view holds a state holder made from the shared settings: build()
 * creates controls whose handlers add events to it, and its changed signal runs render(), which
 * puts the state back into the controls without raising new events. The constructors share one
 * order: state holder, closeWhenGone(), rebuild(), then the connection to changed. Audio devices
 * and live calls are not kept in these state holders, so the screens that need them also read the
 * core or call state from the context.
 */
#include "settings/settings_screens.h"

#include "application_settings/application_settings_bloc.h"
#include "config/app_config.h"
#include "i18n/translator.h"
#include "kit/buttons/warning_button.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/painting/app_icons.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"
#include "login/stun_server_field.h"
#include "settings/call_history_settings_bloc.h"
#include "settings/notifications_and_sounds_settings_bloc.h"
#include "settings/power_dialer_settings_bloc.h"
#include "settings/vantrel_settings_bloc.h"
#include "settings/voip_settings_bloc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace settings_controls;

namespace {
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #1F000000;"));
    return line;
}

// The deployment's STUN servers named by the hint and the help text: the first and the last of
// the stage's list, without the scheme (a single one once; none where the stage lists none).
QStringList stageStun()
{
    QStringList list = appConfig->hasStage() ? appConfig->stage().iceServers : QStringList();
    // Blank entries go first, so that first() and last() below name real servers.
    list.removeAll(QString());
    // Of a, b, c the texts name a and c; a list of two or fewer stays as it is.
    if (list.size() > 2)
        list = {list.first(), list.last()};
    // Done after the cut, since its two ends can be equal: a, b, a becomes a, a and then a single
    // a.
    list.removeDuplicates();
    // Takes off the five characters of stun: and leaves an entry with another scheme whole.
    for (QString &entry : list)
        if (entry.startsWith(u"stun:"))
            entry.remove(0, 5);
    return list;
}
QString stunHint(const QStringList &servers)
{
    // first() needs a non-empty list, so a stage without servers gets the text without an example.
    return servers.isEmpty() ? i18n("Provide custom STUN server")
                             : i18n("Provide custom STUN server like ") + servers.first();
}
QString stunHelp(const QStringList &servers)
{
    // Starts with a full stop because it is joined straight after a server address; the case
    // without servers has its own complete sentence.
    const QString own = i18n(". To use your custom STUN-server with max priority, enter its "
                             "address in the field.");
    // stageStun() returns at most two entries, so the default branch names both of them.
    switch (servers.size()) {
    case 0:
        return i18n("To use your custom STUN-server with max priority, enter its address in the "
                    "field.");
    case 1: return i18n("The default STUN-server address is ") + servers.first() + own;
    default:
        return i18n("The default STUN-server addresses are ") + servers.first() + i18n(" and ")
               + servers.last() + own;
    }
}
bool callsEmpty(const VoIPState &state)
{
    // Calls that are not set count the same as an empty list.
    return !state.calls || state.calls->isEmpty();
}
} // namespace

// ---- Application settings -------------------------------------------------------------------

const QList<QPair<QString, QString>> &ApplicationSettingsView::languages()
{
    // The first of a pair is the key that is stored, the second the English name that goes through
    // i18n() when the box is filled. English has to stay first, because render() falls back to
    // index 0 for an unknown key.
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainian")},
        {QStringLiteral("bg"), QStringLiteral("Bulgarian")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},
    };
    return list;
}

ApplicationSettingsView::ApplicationSettingsView(const SettingsContext &context,
                                                 std::function<void()> returnButtonHandler)
    : SettingsScreen(QStringLiteral("Application settings"), std::move(returnButtonHandler))
    , m_context(context)
    , m_bloc(std::shared_ptr<ApplicationSettingsBloc>(createBloc<ApplicationSettingsBloc>(context.settings)))
{
    setObjectName(QString::fromUtf16(routeName));
    // The connection holds its own reference, so the state holder outlives the view until close()
    // has finished.
    closeWhenGone(this, m_bloc);
    // build() and render() both read m_bloc, so it has to exist before this call. Called from
    // here, the virtual calls reach this class's versions.
    rebuild();
    // The view is the context of the connection, so a state change during the asynchronous close
    // no longer calls into a destroyed view.
    connect(m_bloc.get(), &BlocBase::changed, this, [this] { render(); });
}

void ApplicationSettingsView::build(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    column->addWidget(heading(i18n("Application window settings"), body));
    // The handler only adds an event. The box has already changed its own mark, and render() sets
    // it again from the resulting state.
    m_alwaysOnTop = check(i18n("Always on top"), [this](bool on) {
        m_bloc->add(ApplicationSettingsUpdateAlwaysOnTopEvent{on});
    }, body);
    m_alwaysOnTop->setObjectName(QStringLiteral("alwaysOnTop"));
    column->addWidget(m_alwaysOnTop);
    column->addSpacing(8);
    column->addWidget(label(i18n("Language"), body));
    m_lang = new QComboBox(body);
    m_lang->setObjectName(QStringLiteral("language"));
    styleBox(m_lang);
    // The key travels as item data, so choosing and finding a language does not depend on the
    // translated names.
    for (const auto &[key, name] : languages())
        m_lang->addItem(i18n(name), key);
    connect(m_lang, &QComboBox::activated, this, [this](int index) {
        const QString key = m_lang->itemData(index).toString();
        // An entry without a key, or an index of -1, gives an empty string here and stores
        // nothing.
        if (key.isEmpty())
            return;
        // Stored first (the handler writes before its first wait), then the main state holder
        // reads it and the whole window takes the language.
        m_bloc->add(ApplicationSettingsUpdateLangEvent{key});
        // The main state holder is optional, and a closed one is left alone; the choice is then
        // only stored.
        if (m_context.core && !m_context.core->isClosed())
            m_context.core->add(ApplyAppSettingsEvent{});
    });
    column->addWidget(m_lang);
}

void ApplicationSettingsView::render()
{
    const ApplicationSettingsState &s = m_bloc->state();
    if (m_alwaysOnTop)
        setChecked(m_alwaysOnTop, s.alwaysOnTop);
    if (m_lang) {
        const QSignalBlocker block(m_lang);
        // A stored key that is none of the five shows English, and nothing is written unasked.
        const int index = m_lang->findData(s.lang);
        m_lang->setCurrentIndex(index >= 0 ? index : 0);
    }
}

// ---- Notifications and sounds ---------------------------------------------------------------

NotificationsAndSoundsSettingsView::NotificationsAndSoundsSettingsView(
    const SettingsContext &context, std::function<void()> returnButtonHandler)
    : SettingsScreen(QStringLiteral("Notifications and sounds"), std::move(returnButtonHandler))
    , m_context(context)
    , m_bloc(std::shared_ptr<NotificationsAndSoundsSettingsBloc>(createBloc<NotificationsAndSoundsSettingsBloc>(
          context.settings, context.core, context.ringtoneFolder)))
{
    setObjectName(QString::fromUtf16(routeName));
    closeWhenGone(this, m_bloc);
    rebuild();
    connect(m_bloc.get(), &BlocBase::changed, this, [this] { render(); });
}

void NotificationsAndSoundsSettingsView::build(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    column->addWidget(heading(i18n("Devices"), body));
    // Used only while build() runs, so it may capture by reference. The handler inside outlives
    // build() and therefore takes its box and direction by value.
    auto deviceBox = [&](const QString &text, const char16_t *name, bool input) {
        column->addWidget(label(text, body));
        auto *box = new QComboBox(body);
        box->setObjectName(QString::fromUtf16(name));
        styleBox(box);
        connect(box, &QComboBox::activated, this, [this, box, input](int index) {
            if (!m_context.core || m_context.core->isClosed() || index < 0)
                return;
            const CoreState &core = m_context.core->state();
            const auto &list = input ? core.listAudioInputDevices : core.listAudioOutputDevices;
            // The device list can have become shorter since the box was filled, so the index is
            // checked against the present one.
            if (!list || index >= list->size())
                return;
            // A copy, so the event does not depend on a list that belongs to the core state.
            const AudioDevice device = list->at(index);
            if (input)
                m_context.core->add(CoreUpdateAudioInputEvent{device});
            else
                m_context.core->add(CoreUpdateAudioOutputEvent{device});
            // The selected device is kept in the core state, whose changes do not reach this view
            // through m_bloc. The boxes are therefore read again on the next pass of the event
            // loop, which also avoids clearing a box from within its own signal.
            QTimer::singleShot(0, this, [this] { render(); });
        });
        column->addWidget(box);
        return box;
    };
    m_input = deviceBox(i18n("Audio input device"), u"audioInput", true);
    m_output = deviceBox(i18n("Audio output device"), u"audioOutput", false);

    column->addSpacing(8);
    column->addWidget(heading(i18n("Volume settings"), body));
    column->addWidget(label(i18n("Ringtone volume"), body));
    auto *volumeRow = new QHBoxLayout;
    // The bell is a picture of the application's own: no emoji font is there on every desktop.
    QLabel *bell = AppIcons::_buildPicture(QStringLiteral("assets/images/icons_settings/notification.svg"),
                                           20, QColor(0x5F, 0x5F, 0x5F))
                       .label(body);
    bell->setObjectName(QStringLiteral("ringtoneVolumeIcon"));
    volumeRow->addWidget(bell);
    m_volume = new QSlider(Qt::Horizontal, body);
    m_volume->setObjectName(QStringLiteral("ringtoneVolume"));
    // Eleven steps for the levels 0 to 100 in tens: step 7 is sent as 70.0 and shown as "70.0".
    m_volume->setRange(0, 10);
    m_volume->setPageStep(1);
    m_volumeValue = new QLabel(body);
    m_volumeValue->setMinimumWidth(40);
    // Runs for each step of a drag and also for keys and the wheel, so the level is passed on
    // along the way and not just at the end.
    connect(m_volume, &QSlider::valueChanged, this, [this](int step) {
        m_volumeValue->setText(QString::number(step * 10.0, 'f', 1));
        m_bloc->add(ChangeRingtoneVolumeLevelEvent{step * 10.0});
    });
    // Plays the ringtone once when the handle is let go rather than at every step; changes by key
    // or wheel do not play it.
    connect(m_volume, &QSlider::sliderReleased, this, [this] { m_bloc->add(PlayRingtoneEvent{}); });
    volumeRow->addWidget(m_volume, 1);
    volumeRow->addWidget(m_volumeValue);
    column->addLayout(volumeRow);

    column->addWidget(label(i18n("Ringtone file"), body));
    auto *fileRow = new QHBoxLayout;
    auto *choose = new QToolButton(body);
    choose->setObjectName(QStringLiteral("chooseRingtone"));
    choose->setText(i18n("Choose file") + u" ...");
    connect(choose, &QToolButton::clicked, this, [this] { chooseFile(); });
    fileRow->addWidget(choose);
    m_fileName = new QLabel(body);
    m_fileName->setObjectName(QStringLiteral("ringtoneFileName"));
    // A file name is shown as it is, even when it contains characters that look like markup.
    m_fileName->setTextFormat(Qt::PlainText);
    fileRow->addWidget(m_fileName, 1);
    m_reset = new QToolButton(body);
    m_reset->setObjectName(QStringLiteral("defaultRingtone"));
    m_reset->setText(QStringLiteral("\u2715"));
    m_reset->setAutoRaise(true);
    m_reset->setToolTip(i18n("the default ringtone will be used"));
    connect(m_reset, &QToolButton::clicked, this, [this] { m_bloc->add(UseDefaultRingtoneEvent{}); });
    fileRow->addWidget(m_reset);
    column->addLayout(fileRow);

    column->addWidget(divider(body));
    column->addWidget(heading(i18n("Notifications settings"), body));
    column->addWidget(label(i18n("Messengers"), body));
    m_push = check(i18n("Enable push notification"), [this](bool on) {
        m_bloc->add(ChangeMessengerPushNotificationEvent{on});
    }, body);
    m_push->setObjectName(QStringLiteral("messengerPush"));
    column->addWidget(m_push);
}

// Uses the context's picker if there is one and the Qt file dialog otherwise. Qt returns an empty
// string when the dialog is cancelled, which leaves picked without a value.
void NotificationsAndSoundsSettingsView::chooseFile()
{
    std::optional<QString> picked;
    if (m_context.pickAudioFile) {
        picked = m_context.pickAudioFile(this);
    } else {
        const QString file = QFileDialog::getOpenFileName(
            this, i18n("Choose file"), QString(), i18n("Audio files") + u" (*.mp3 *.wav *.ogg *.flac)");
        if (!file.isEmpty())
            picked = file;
    }
    // Added after a cancel too, then with an empty optional, so the handler of this event has to
    // deal with both cases.
    m_bloc->add(UploadRingtoneEvent{picked});
}

void NotificationsAndSoundsSettingsView::render()
{
    const NotificationsAndSoundsSettingsState &s = m_bloc->state();
    // Refills a box from scratch. A missing or empty list gives a single disabled entry; otherwise
    // the entries follow the order of the list, on which the activated handler relies when it
    // turns an index back into a device.
    auto fill = [](QComboBox *box, const std::optional<QList<AudioDevice>> &list,
                   const std::optional<AudioDevice> &selected) {
        if (!box)
            return;
        const QSignalBlocker block(box);
        box->clear();
        if (!list || list->isEmpty()) {
            box->addItem(i18n("Unknown"));
            box->setEnabled(false);
            return;
        }
        // Undoes the disabling from an earlier pass that had no devices.
        box->setEnabled(true);
        int current = -1;
        for (int i = 0; i < list->size(); ++i) {
            box->addItem(list->at(i).label);
            if (selected && list->at(i) == *selected)
                current = i;
        }
        // Adding the first entry to an empty box selects it, so -1 is set explicitly when no
        // device is selected or the selected one is not in the list.
        box->setCurrentIndex(current);
    };
    // Without a main state holder a default-constructed state is shown.
    const CoreState core = m_context.core ? m_context.core->state() : CoreState{};
    fill(m_input, core.listAudioInputDevices, core.selectedAudioInput);
    fill(m_output, core.listAudioOutputDevices, core.selectedAudioOutput);
    if (m_volume) {
        // The slider holds whole tens while the level may lie between them: 45.0 gives qRound(4.5)
        // = 5, but the label still says 45.0. Without the blocker, moving the slider here would
        // run the valueChanged handler, which would send 50.0 as if the person had chosen it.
        const QSignalBlocker block(m_volume);
        m_volume->setValue(qRound(s.ringtoneVolumeLevel / 10.0));
        m_volumeValue->setText(QString::number(s.ringtoneVolumeLevel, 'f', 1));
    }
    // Names of up to 30 characters stay whole; one of 34 becomes its first 30 and three dots.
    if (m_fileName)
        m_fileName->setText(s.ringtoneFileName.size() > 30 ? s.ringtoneFileName.left(30) + u"..."
                                                           : s.ringtoneFileName);
    // There is nothing to reset while the state carries the default ringtone's name.
    if (m_reset)
        m_reset->setVisible(s.ringtoneFileName
                            != NotificationsAndSoundsSettings::defaultRingtoneFileName());
    if (m_push)
        setChecked(m_push, s.isMessengerPushNotificationEnabled);
    // render() runs for every state change, so m_shownError remembers the message already shown,
    // and a volume change, say, does not announce the same error again. When the error leaves the
    // state the memory is cleared, and the same text can be shown anew.
    if (!s.errorMessage.isEmpty() && s.errorMessage != m_shownError) {
        m_shownError = s.errorMessage;
        QPointer<NotificationsAndSoundsSettingsView> self(this);
        const QString message = s.errorMessage;
        // Deferred to the next pass of the event loop, since render() also runs inside the
        // constructor, before the view has been shown. If the view is destroyed in between, the
        // timer drops the call.
        QTimer::singleShot(0, this, [self, message] {
            if (self)
                SnackBarAlert(self, message);
        });
    } else if (s.errorMessage.isEmpty()) {
        m_shownError.clear();
    }
}

// ---- Vantrel --------------------------------------------------------------------------------

VantrelSettingsView::VantrelSettingsView(const SettingsContext &context,
                                         std::function<void()> returnButtonHandler)
    : SettingsScreen(QStringLiteral("Vantrel settings"), std::move(returnButtonHandler))
    , m_bloc(std::shared_ptr<VantrelSettingsBloc>(createBloc<VantrelSettingsBloc>(context.settings)))
{
    setObjectName(QString::fromUtf16(routeName));
    closeWhenGone(this, m_bloc);
    rebuild();
    connect(m_bloc.get(), &BlocBase::changed, this, [this] { render(); });
}

void VantrelSettingsView::build(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    auto *row = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(label(i18n("Term in days"), body));
    // The entries are the very strings that go into the event and are looked up by render(), so
    // they carry no unit and no translation.
    m_period = choices({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("14"), QStringLiteral("28"), QStringLiteral("60")},
                       [this](const QString &v) { m_bloc->add(VantrelSettingsUpdatePeriodInDaysEvent{v}); },
                       body);
    m_period->setObjectName(QStringLiteral("vantrelPeriod"));
    left->addWidget(m_period);
    auto *right = new QVBoxLayout;
    right->addWidget(label(i18n("Sessions per period"), body));
    m_sessions = choices({QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("25")},
                         [this](const QString &v) { m_bloc->add(VantrelSettingsUpdateSessionsLimitEvent{v}); },
                         body);
    m_sessions->setObjectName(QStringLiteral("vantrelSessions"));
    right->addWidget(m_sessions);
    // A stretch below each column keeps its label and box at the top when the other column is
    // higher, for example because a label wraps.
    right->addStretch(1);
    left->addStretch(1);
    // Equal stretch factors divide the row evenly between the two columns.
    row->addLayout(left, 1);
    row->addLayout(right, 1);
    column->addLayout(row);
    column->addSpacing(8);
    column->addWidget(label(i18n("Information to be displayed in Calvora Vantrel"), body));
    // The three boxes are independent: each sends only its own flag and leaves the other two as
    // they are.
    m_general = check(i18n("Section \"Summary\""), [this](bool on) {
        m_bloc->add(VantrelSettingsUpdateGeneralInfoLimitEvent{on});
    }, body);
    m_allSessions = check(i18n("All sessions for period"), [this](bool on) {
        m_bloc->add(VantrelSettingsUpdateAllSessionsForPeriodEvent{on});
    }, body);
    m_topPages = check(i18n("Top 5 pages for period"), [this](bool on) {
        m_bloc->add(VantrelSettingsUpdateTopPagesForPeriodEvent{on});
    }, body);
    m_general->setObjectName(QStringLiteral("vantrelSummary"));
    m_allSessions->setObjectName(QStringLiteral("vantrelAllSessions"));
    m_topPages->setObjectName(QStringLiteral("vantrelTopPages"));
    column->addWidget(m_general);
    column->addWidget(m_allSessions);
    column->addWidget(m_topPages);
}

void VantrelSettingsView::render()
{
    const VantrelSettingsState &s = m_bloc->state();
    // build() creates all these controls together, so one check covers the rest.
    if (!m_period)
        return;
    // An entry that select() adds for an unlisted value, say 5 days, stays in the box until the
    // next rebuild().
    select(m_period, s.periodInDays);
    select(m_sessions, s.sessionsLimit);
    setChecked(m_general, s.enabledGeneralInfo);
    setChecked(m_allSessions, s.enabledAllSessionsForPeriod);
    setChecked(m_topPages, s.enabledTopPagesForPeriod);
}

// ---- Call history ---------------------------------------------------------------------------

CallHistorySettingsView::CallHistorySettingsView(const SettingsContext &context,
                                                 std::function<void()> returnButtonHandler)
    : SettingsScreen(QStringLiteral("Call history settings"), std::move(returnButtonHandler))
    , m_bloc(std::shared_ptr<CallHistorySettingsBloc>(createBloc<CallHistorySettingsBloc>(context.settings)))
{
    setObjectName(QString::fromUtf16(routeName));
    closeWhenGone(this, m_bloc);
    rebuild();
    connect(m_bloc.get(), &BlocBase::changed, this, [this] { render(); });
}

void CallHistorySettingsView::build(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    column->addWidget(label(i18n("Days period"), body));
    // The choice goes out as text, for instance "14"; it is not converted to a number here.
    m_period = choices({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("14"), QStringLiteral("28"), QStringLiteral("60")},
                       [this](const QString &v) { m_bloc->add(CallHistorySettingsUpdatePeriodInDaysEvent{v}); },
                       body);
    m_period->setObjectName(QStringLiteral("historyPeriod"));
    column->addWidget(m_period);
    column->addWidget(label(i18n("Maximum number of calls per period"), body));
    m_limit = choices({QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("100")},
                      [this](const QString &v) { m_bloc->add(CallHistorySettingsUpdateCallsLimitEvent{v}); },
                      body);
    m_limit->setObjectName(QStringLiteral("historyLimit"));
    column->addWidget(m_limit);
}

void CallHistorySettingsView::render()
{
    if (!m_period)
        return;
    // Both values are read from the state rather than remembered from the click, so the boxes show
    // what the state holder has now.
    select(m_period, m_bloc->state().periodInDays);
    select(m_limit, m_bloc->state().callsLimit);
}

// ---- VoIP -----------------------------------------------------------------------------------

VoIPSettingsView::VoIPSettingsView(const SettingsContext &context,
                                   std::function<void()> returnButtonHandler)
    : SettingsScreen(QStringLiteral("VoIP settings"), std::move(returnButtonHandler))
    , m_context(context)
    , m_bloc(std::shared_ptr<VoIPSettingsBloc>(createBloc<VoIPSettingsBloc>(context.settings)))
{
    setObjectName(QString::fromUtf16(routeName));
    closeWhenGone(this, m_bloc);
    // build() takes the starting text of the STUN field from m_bloc, besides what render() reads,
    // so the state holder has to be ready here.
    rebuild();
    connect(m_bloc.get(), &BlocBase::changed, this, [this] { render(); });
    // A reconnect ends every live call: the button waits while there are calls.
    if (m_context.voip)
        connect(m_context.voip, &BlocBase::changed, this, [this] { render(); });
}

void VoIPSettingsView::build(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    column->addWidget(heading(i18n("Call control"), body));
    m_decline = check(i18n("Reject incoming calls while active conversation"), [this](bool on) {
        m_bloc->add(VoIPSettingsUpdateDeclineInboundEvent{on});
    }, body);
    m_decline->setObjectName(QStringLiteral("declineInbound"));
    column->addWidget(m_decline);
    column->addSpacing(8);
    column->addWidget(heading(i18n("Connection settings"), body));
    // One list serves both the hint and the help text, so they name the same servers.
    const QStringList servers = stageStun();
    // The text is taken from the state once, when the field is made. render() later touches only
    // the error, so it does not disturb typing. After a language change the new field starts from
    // the text held in the state.
    m_stun = new STUNServerField(
        m_bloc->state().stunServer.value(), stunHint(servers),
        i18n("STUN server"), STUNServerField::defaultMaxLength,
        [this](const QString &text) { m_bloc->add(VoIPSettingsUpdateUserSTUNServerEvent{text}); },
        body);
    m_stun->setObjectName(QStringLiteral("stunServer"));
    column->addWidget(m_stun);
    auto *help = label(stunHelp(servers), body);
    help->setObjectName(QStringLiteral("stunHelp"));
    // Overrides the medium size that label() sets.
    help->setFont(appFont(QStringLiteral("Roboto"), getFontSizeSmall()));
    column->addWidget(help);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_apply = new WarningButton(QStringLiteral("Apply changes now"), [this] {
        // Checked again at the moment of the click, since the enabled state of the button dates
        // from the last render(). With a live call, or without an open call state machine, the
        // reconnect is left out.
        if (m_context.voip && !m_context.voip->isClosed() && callsEmpty(m_context.voip->state()))
            m_context.voip->add(ReconnectVoIPEvent{});
        // The form reset is requested in either case, after the reconnect if there is one.
        m_bloc->add(ResetUserSTUNServerFormEvent{});
    }, 160, 48, true, 18, 400, body);
    m_apply->setObjectName(QStringLiteral("applyStun"));
    row->addWidget(m_apply);
    row->addStretch(1);
    column->addLayout(row);
}

void VoIPSettingsView::render()
{
    const VoIPSettingsState &s = m_bloc->state();
    if (!m_decline)
        return;
    setChecked(m_decline, s.declineInbound);
    const auto error = s.stunServer.displayError();
    // With no error to display an empty string is passed, which replaces the message of an earlier
    // render().
    m_stun->setErrorText(error ? STUNServerValidationErrorExtension::text(*error) : QString());
    // The button appears only while the form status is success; whether it can be pressed is
    // decided separately below.
    m_apply->setVisible(s.formStatus == FormSubmissionStatus::success);
    // Without a call state machine there are no calls to wait for, so the button stays enabled and
    // a click only resets the form.
    const bool inCall = m_context.voip && !callsEmpty(m_context.voip->state());
    m_apply->setEnabled(!inCall);
}

// ---- Power dialer ---------------------------------------------------------------------------

PowerDialerSettingsView::PowerDialerSettingsView(const SettingsContext &context,
                                                 std::function<void()> returnButtonHandler)
    : SettingsScreen(QStringLiteral("Power Dialer settings"), std::move(returnButtonHandler))
    , m_bloc(std::shared_ptr<PowerDialerSettingsBloc>(createBloc<PowerDialerSettingsBloc>(context.settings)))
{
    setObjectName(QString::fromUtf16(routeName));
    closeWhenGone(this, m_bloc);
    rebuild();
    connect(m_bloc.get(), &BlocBase::changed, this, [this] { render(); });
}

void PowerDialerSettingsView::build(QVBoxLayout *column)
{
    QWidget *body = column->parentWidget();
    column->addWidget(label(i18n("Timeout between calls in seconds"), body));
    // The values are plain seconds, up to 300 for five minutes, and reach the state holder as
    // text.
    m_timeout = choices({QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("120"), QStringLiteral("180"), QStringLiteral("300")},
                        [this](const QString &v) {
                            m_bloc->add(PowerDialerSettingsUpdateTimeoutBetweenCallsEvent{v});
                        },
                        body);
    m_timeout->setObjectName(QStringLiteral("dialerTimeout"));
    column->addWidget(m_timeout);
    column->addWidget(label(i18n("Dialing duration in seconds"), body));
    m_duration = choices({QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("45")},
                         [this](const QString &v) {
                             m_bloc->add(PowerDialerSettingsUpdateDialingDurationEvent{v});
                         },
                         body);
    m_duration->setObjectName(QStringLiteral("dialerDuration"));
    column->addWidget(m_duration);
    column->addWidget(divider(body));
    // Separate from the similar box of the VoIP screen: this one goes to the dialer's own state
    // holder and comes back as isPriority.
    m_priority = check(i18n("Reject incoming calls while active Power Dialer"), [this](bool on) {
        m_bloc->add(PowerDialerSettingsUpdateisPriorityEvent{on});
    }, body);
    m_priority->setObjectName(QStringLiteral("dialerPriority"));
    column->addWidget(m_priority);
}

void PowerDialerSettingsView::render()
{
    // m_timeout stands for the three controls, which build() makes in one go.
    if (!m_timeout)
        return;
    const PowerDialerSettingsState &s = m_bloc->state();
    // Neither select() nor setChecked() lets a signal out, so showing a change that these controls
    // caused does not send another event.
    select(m_timeout, s.timeoutBetweenCalls);
    select(m_duration, s.dialingDuration);
    setChecked(m_priority, s.isPriority);
}
