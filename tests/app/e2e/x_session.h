#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

// A private X display (Xvfb on the first free display number, no TCP) and the few things a test
// or a benchmark does on it with the desktop tools: find a window, click, type, take a picture.
// Every tool run is bounded; the display is stopped by its own process id.
class XSession
{
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Whether Xvfb is installed.
    static bool xvfbAvailable();
    // Starts Xvfb with one screen of size; false with a reason when it cannot.
    bool start(QString *error, const QString &screen = QStringLiteral("1280x1024x24"));
    void stop();
    // ":N", empty before start().
    [[nodiscard]] QString display() const { return m_display; }

    // The first visible window whose title is title, or empty.
    [[nodiscard]] QString findWindow(const QString &title) const;
    void click(const QString &window, QPoint at) const;
    // Types text into the window that has the keyboard.
    void type(const QString &text) const;
    // The window's content as it is on the screen now (null when it cannot be taken).
    [[nodiscard]] QImage grab(const QString &window) const;

    // Runs a desktop tool on this display; its standard output, or nothing after timeout.
    [[nodiscard]] QByteArray run(const QString &program, const QStringList &arguments,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                 bool *ok = nullptr) const;

private:
    bool startOnce(QString *error, const QString &screen);
    // Whether a client connects to the display and the server still runs.
    [[nodiscard]] bool reachable() const;

    std::unique_ptr<QProcess> m_xvfb;
    QString m_display;
};

// The share of pixels (0..1) of two pictures of the same size that differ by at most tolerance in
// every channel; 0 when the sizes differ.
double pictureSimilarity(const QImage &a, const QImage &b, int tolerance = 40);
