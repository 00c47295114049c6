#include "app_window_manager.h"

#include "async/signal_awaiter.h"
#include "logging/app_logs.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

Lazy<AppWindowManager> appWindowManager;

namespace {
const QString title = QStringLiteral("Calvora Tellafon");

QString words(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// QWidget::setWindowFlag() re-creates and hides a shown window; telling the widget and the native
// window separately keeps it on screen, and the window system only changes its stacking state.
void setStaysOnTop(QWidget *window, bool onTop)
{
    Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    window->overrideWindowFlags(flags);
    if (QWindow *handle = window->windowHandle())
        handle->setFlags(flags);
}
} // namespace

AppWindowManager::AppWindowManager()
{
    // Window systems report a drag as a stream of sizes; the end of a resize is when it goes quiet.
    m_resizeDebounce.setSingleShot(true);
    m_resizeDebounce.setInterval(std::chrono::milliseconds(300));
    connect(&m_resizeDebounce, &QTimer::timeout, this, &AppWindowManager::resizeSettled);
}

AppWindowManager::~AppWindowManager()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void AppWindowManager::setWindow(QWidget *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && isInitialized())
        adopt(m_window);
}

void AppWindowManager::setResizeDebounce(std::chrono::milliseconds debounce)
{
    m_resizeDebounce.setInterval(debounce);
}

void AppWindowManager::adopt(QWidget *window)
{
    window->installEventFilter(this);
    // Resizable: no fixed size left from whoever built the window.
    if (window->minimumSize() == window->maximumSize()) {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    m_reportedSize = window->size();
}

QCoro::Task<bool> AppWindowManager::initialization()
{
    appLogs->d(QStringLiteral("AppWindowManager:initialization"));
    if (!m_window) {
        m_ownWindow = std::make_unique<QWidget>();
        m_window = m_ownWindow.get();
    }
    adopt(m_window);
    co_return true;
}

QCoro::Task<> AppWindowManager::setupWindowSize(WindowOptions options)
{
    appLogs->d(QStringLiteral("AppWindowManager:setupWindowSize"));
    if (!isInitialized() || !m_window)
        co_return;
    QWidget *window = m_window;
    // A widget is ready to be shown at once; its native window is made when it is first shown
    // (making it earlier only makes the platform build it twice).

    const Qt::WindowStates special
        = Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized;
    if (window->windowState() & special)
        window->setWindowState(window->windowState() & ~special);

    window->resize(qRound(options.appWidth), qRound(options.appHeight));
    window->setMinimumSize(minimumSize);
    window->setMaximumSize(maximumSize);
    setStaysOnTop(window, options.alwaysOnTop);
    window->setWindowTitle(title);

    bringToFront();
    // A size we set ourselves is not a resize by the user.
    m_reportedSize = window->size();
    co_await waitUntilActive();
}

QCoro::Task<> AppWindowManager::waitUntilActive()
{
    using namespace std::chrono;
    // Some window systems never hand focus to a program (Wayland without a token): bounded.
    const auto deadline = steady_clock::now() + m_focusTimeout;
    while (m_window && qGuiApp && !m_window->isActiveWindow()) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds::zero()) {
            appLogs->w(QStringLiteral("AppWindowManager:setupWindowSize window not focused"));
            co_return;
        }
        co_await waitForSignal(qGuiApp, &QGuiApplication::focusWindowChanged, left);
    }
}

std::optional<QSizeF> AppWindowManager::getSize()
{
    appLogs->d(QStringLiteral("AppWindowManager:getSize"));
    if (!isInitialized() || !m_window)
        return std::nullopt;
    return QSizeF(m_window->size());
}

void AppWindowManager::show()
{
    appLogs->d(QStringLiteral("AppWindowManager:show"));
    if (!isInitialized() || !m_window)
        return;
    bringToFront();
}

void AppWindowManager::bringToFront()
{
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AppWindowManager::close()
{
    appLogs->d(QStringLiteral("AppWindowManager:close"));
    if (!isInitialized() || !m_window)
        return;
    // Our own close is not the close button: it is never intercepted.
    m_closingOnRequest = true;
    m_window->close();
    m_closingOnRequest = false;
}

void AppWindowManager::setPreventClose(bool preventClose)
{
    appLogs->d(QStringLiteral("AppWindowManager:setPreventClose ") + words(preventClose));
    if (!isInitialized())
        return;
    m_preventClose = preventClose;
}

void AppWindowManager::setAlwaysOnTop(bool alwaysOnTop)
{
    appLogs->d(QStringLiteral("AppWindowManager:setAlwaysOnTop ") + words(alwaysOnTop));
    if (!isInitialized() || !m_window)
        return;
    setStaysOnTop(m_window, alwaysOnTop);
}

bool AppWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Close && m_preventClose && !m_closingOnRequest) {
            event->ignore();
            Q_EMIT closeRequested();
            return true;
        }
        if (event->type() == QEvent::Resize)
            m_resizeDebounce.start();
    }
    return QObject::eventFilter(watched, event);
}

void AppWindowManager::resizeSettled()
{
    if (!m_window || m_window->size() == m_reportedSize)
        return;
    m_reportedSize = m_window->size();
    Q_EMIT resized();
}
