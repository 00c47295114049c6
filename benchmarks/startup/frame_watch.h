#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <optional>
#include <poll.h>

// Watches the display for the first top-level window that is mapped and the first drawing into it.
class FrameWatch
{
public:
    struct Seen
    {
        double mappedMs = 0;
        double firstFrameMs = 0;
    };

    explicit FrameWatch(const QString &display)
    {
        // A window that goes away while watched is not a failure of the benchmark.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        for (int attempt = 0; attempt < 50 && !m_display; ++attempt) {
            m_display = XOpenDisplay(display.toLocal8Bit().constData());
            if (!m_display)
                QThread::msleep(100);
        }
        if (!m_display)
            return;
        int error = 0;
        m_hasDamage = XDamageQueryExtension(m_display, &m_damageEvent, &error);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~FrameWatch()
    {
        if (m_damage)
            XDamageDestroy(m_display, m_damage);
        if (m_display)
            XCloseDisplay(m_display);
    }
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    [[nodiscard]] bool ready() const { return m_display && m_hasDamage; }

    // Waits (bounded) for the map and the first damage; times since clock started, in ms. This
    // process's own events are served meanwhile when serveEvents (an in-process service the
    // watched program talks to).
    bool wait(const QElapsedTimer &clock, int timeoutMs, Seen &seen, bool serveEvents = false)
    {
        while (clock.elapsed() < timeoutMs) {
            if (step(clock, seen))
                return true;
            if (serveEvents)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            pause(serveEvents ? 1 : 5);
        }
        return false;
    }

    // Takes what the display reported so far without waiting; true once the first frame came.
    bool step(const QElapsedTimer &clock, Seen &seen)
    {
        if (m_framed)
            return true;
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == MapNotify && !m_mapped) {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(m_display, event.xmap.window, &attributes)
                    || attributes.width < 100 || attributes.c_class != InputOutput)
                    continue;
                m_mapped = event.xmap.window;
                seen.mappedMs = double(clock.nsecsElapsed()) / 1e6;
                m_damage = XDamageCreate(m_display, m_mapped, XDamageReportNonEmpty);
                XSync(m_display, False);
            } else if (m_mapped && event.type == m_damageEvent + XDamageNotify) {
                const auto *damage = reinterpret_cast<XDamageNotifyEvent *>(&event);
                if (damage->drawable != m_mapped)
                    continue;
                const double at = double(clock.nsecsElapsed()) / 1e6;
                XDamageSubtract(m_display, m_damage, None, None);
                // Mapping makes the server fill the window with its background: one colour.
                // The first frame is the first content that differs from that fill.
                const std::optional<unsigned long> colour = uniformColour(m_mapped);
                if (!m_fill && colour) {
                    m_fill = colour;
                    continue;
                }
                if (m_fill && colour == m_fill)
                    continue;
                seen.firstFrameMs = at;
                XDamageDestroy(m_display, m_damage);
                m_damage = 0;
                XSync(m_display, False);
                m_framed = true;
                return true;
            }
        }
        return false;
    }

    // Sleeps until the display has something or ms passed.
    void pause(int ms) const
    {
        pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
        ::poll(&fd, 1, ms);
    }

private:
    // The one colour of every pixel of window, or nothing when it has more than one.
    std::optional<unsigned long> uniformColour(Window window) const
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return std::nullopt;
        XImage *image = XGetImage(m_display, window, 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return std::nullopt;
        const unsigned long first = XGetPixel(image, 0, 0);
        bool uniform = true;
        for (int y = 0; y < attributes.height && uniform; ++y)
            for (int x = 0; x < attributes.width && uniform; ++x)
                uniform = XGetPixel(image, x, y) == first;
        XDestroyImage(image);
        return uniform ? std::optional<unsigned long>(first) : std::nullopt;
    }

    Display *m_display = nullptr;
    std::optional<unsigned long> m_fill;
    bool m_hasDamage = false;
    bool m_framed = false;
    int m_damageEvent = 0;
    Damage m_damage = 0;
    Window m_mapped = 0;
};
