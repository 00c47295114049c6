/*
 * Builds a tabbed page of diagnostic text from one snapshot of stored state. The constructor reads
 * the bloc's state a single time and does not subscribe to it, so open tabs keep the values they
 * started with. JSON objects pass through lines(), which masks them and yields plain strings, and
 * tab() turns those strings into labels. Outside debug mode neither the bloc nor the menu button
 * is created, which is why the destructor and resizeEvent() test their pointers first.
 */
#include "debug/debug_view.h"

#include "async/detach.h"
#include "config/app_debug.h"
#include "debug/debug_bloc.h"
#include "i18n/translator.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/simple_page.h"
#include "logging/app_logs.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {
// The shared pointer is taken by value so the coroutine frame holds its own reference: the bloc
// stays alive until close() has finished, even though the view that started it is already gone.
QCoro::Task<> closeDebugBloc(std::shared_ptr<DebugBloc> bloc)
{
    co_await bloc->close();
}

// The unreachable co_return is what makes this a coroutine. The exception is therefore stored in
// the returned task and surfaces through detach(); without it the throw would leave straight
// through the menu's slot.
QCoro::Task<> testException()
{
    throw std::runtime_error(DebugView::testExceptionMessage);
    co_return;
}

QWidget *tab(const QStringList &lines, bool withLogFile)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    auto add = [&](const QString &line) {
        auto *label = new QLabel(line, body);
        label->setObjectName(QStringLiteral("debugLine"));
        // Values come from stored data; with Qt's automatic format detection a value that looks
        // like markup would be rendered instead of shown literally.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setContentsMargins(8, 6, 8, 6);
        label->setStyleSheet(QStringLiteral("background: #F4F4F4; border-radius: 4px;"));
        column->addWidget(label);
    };
    for (const QString &line : lines)
        add(line);
    if (withLogFile) {
        auto *divider = new QFrame(body);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        const QString path = appLogs->logFilePath();
        add(i18n("Log file") + u": " + (path.isEmpty() ? i18n("Not set") : path));
    }
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    return scroll;
}
} // namespace

// A missing object, or JSON that is not an object, gives an empty list. Strings are taken raw
// because dump() would add quotes and escapes; other values are dumped as compact JSON. If masking
// leaves them alone, {"volume":5,"tags":["a"]} gives "volume: 5" and "tags: ["a"]".
QStringList DebugView::lines(const std::optional<nlohmann::ordered_json> &object)
{
    QStringList out;
    if (!object || !object->is_object())
        return out;
    const nlohmann::ordered_json masked = DebugBloc::maskSecrets(*object);
    for (auto it = masked.begin(); it != masked.end(); ++it) {
        const QString value = it.value().is_string()
                                  ? QString::fromStdString(it.value().get<std::string>())
                                  : QString::fromStdString(it.value().dump());
        out << QString::fromStdString(it.key()) + u": " + value;
    }
    return out;
}

DebugView::DebugView(bool debugMode, const std::shared_ptr<AppInfoDataProvider> &appInfo,
                     const std::shared_ptr<SettingsDataProvider> &settings,
                     const std::shared_ptr<UserDataProvider> &users, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QString::fromUtf16(routeName));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!debugMode) {
        layout->addWidget(new EmptyPage(QString()));
        return;
    }
    m_bloc = std::shared_ptr<DebugBloc>(createBloc<DebugBloc>(appInfo, settings, users));
    const DebugState &state = m_bloc->state();
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("debugTabs"));
    tabs->addTab(tab(lines(state.user), false), QStringLiteral("\U0001F464"));
    tabs->addTab(tab(lines(state.settings), false), QStringLiteral("\u2699"));
    tabs->addTab(tab(lines(state.appInfo), false), QStringLiteral("\u2139"));
    tabs->addTab(tab(lines(appDebug->toJson()), true), QStringLiteral("\U0001F9E9"));
    auto *page = new SimplePage(tabs, QStringLiteral("Debug"));
    // The title bar's actions: a menu with the one test entry.
    auto *actions = new QToolButton(page);
    // The button is a child of the page but sits in no layout; it floats over the title bar, and
    // resizeEvent() places it.
    actions->setObjectName(QStringLiteral("debugMenu"));
    actions->setText(QStringLiteral("\u22EE"));
    actions->setAutoRaise(true);
    actions->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(actions);
    QAction *throwAction = menu->addAction(QStringLiteral("Throw test exception"));
    throwAction->setObjectName(QStringLiteral("throwTestException"));
    connect(throwAction, &QAction::triggered, this, &DebugView::throwTestException);
    actions->setMenu(menu);
    actions->setFixedSize(48, 48);
    layout->addWidget(page);
    m_actions = actions;
    actions->raise();
}

// Keeps the menu button 4 px from the right edge and centred in the bar's height: at a width of
// 400 its x is 400 - 48 - 4 = 348. The 48 in the vertical term must match the fixed size set in
// the constructor.
void DebugView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_actions)
        m_actions->move(width() - m_actions->width() - 4, (SimplePage::barHeight - 48) / 2);
}

DebugView::~DebugView()
{
    // A destructor cannot await, so closing is handed to a detached task.
    if (m_bloc)
        detach(closeDebugBloc(m_bloc), QStringLiteral("DebugBloc:close"));
}

void DebugView::throwTestException()
{
    // Thrown where nobody catches it: the uncaught-error handling logs and reports it.
    detach(testException(), QStringLiteral("DebugView:throwTestException"));
}
