#pragma once

#include "app/app.h"
#include "app/lazy.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

// The window values that come from the application settings.
struct WindowOptions
{
    double appWidth = 400.0;
    double appHeight = 710.0;
    bool alwaysOnTop = true;
};

// The application's only way to its one window: size and limits, always on top, title, show and
// focus, the close-button interception. Every operation logs first and acts only once the manager
// is initialised. The window's own events go out as resized() (the end of a resize) and
// closeRequested() (the close button while the interception is on).
class AppWindowManager final : public QObject, public App
{
    Q_OBJECT
public:
    static constexpr QSize minimumSize{320, 568};
    static constexpr QSize maximumSize{600, 800};

    AppWindowManager();
    ~AppWindowManager() override;

    // The window to manage; without one, initialization() creates a plain top-level window that
    // the root view fills. Call before initialization().
    void setWindow(QWidget *window);
    [[nodiscard]] QWidget *window() const { return m_window; }

    QCoro::Task<bool> initialization() override;

    // Applies size, limits, always on top and title, then shows and focuses the window.
    QCoro::Task<> setupWindowSize(WindowOptions options);
    // The same for any settings record with appWidth, appHeight and alwaysOnTop fields.
    template<typename Settings>
    QCoro::Task<> setupWindowSize(const Settings &settings)
    {
        return setupWindowSize(WindowOptions{double(settings.appWidth), double(settings.appHeight),
                                             bool(settings.alwaysOnTop)});
    }

    [[nodiscard]] std::optional<QSizeF> getSize();
    void show();
    void close();
    void setPreventClose(bool preventClose);
    void setAlwaysOnTop(bool alwaysOnTop);

    [[nodiscard]] bool isPreventClose() const { return m_preventClose; }
    // How long the size must stay still before a resize counts as ended.
    void setResizeDebounce(std::chrono::milliseconds debounce);
    // The longest setupWindowSize() waits for the window to become the active one.
    void setFocusTimeout(std::chrono::milliseconds timeout) { m_focusTimeout = timeout; }

Q_SIGNALS:
    void resized();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adopt(QWidget *window);
    // Shows the window, restored if it was minimised, as the active window.
    void bringToFront();
    void resizeSettled();
    QCoro::Task<> waitUntilActive();

    QPointer<QWidget> m_window;
    std::unique_ptr<QWidget> m_ownWindow;
    bool m_preventClose = false;
    bool m_closingOnRequest = false;
    QTimer m_resizeDebounce;
    QSize m_reportedSize;
    std::chrono::milliseconds m_focusTimeout{2000};
};

extern Lazy<AppWindowManager> appWindowManager;
