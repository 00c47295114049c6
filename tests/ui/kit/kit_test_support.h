#pragma once

#include "desktop/uri_helper.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class SnackBarHost;

// Saves what widget shows as <test binary dir>/screenshots/<name>.png, for a person to look at.
void saveScreenshot(QWidget *widget, const QString &name);

// What widget paints by itself on a transparent image (no window background), at scale 1.
QImage renderAlone(QWidget *widget);

// How many mostly opaque pixels of image are within tolerance of colour.
int countPixels(const QImage &image, const QColor &colour, int tolerance = 8);
bool sameRgb(QColor a, QColor b, int tolerance = 8);

// Runs deferred deletions, so a widget removed with deleteLater() is gone.
void flushDeletes();

// What the window system sends when the pointer moves onto widget (the offscreen platform sends
// no crossing events of its own).
void pointerEnters(QWidget *widget);

// A phone-sized application window of the given size: it is the window sizes are taken from, and
// it holds a snack-bar host around the content. Links are opened by a fake that records them.
class KitWindow
{
public:
    explicit KitWindow(int width = 400, int height = 710);
    ~KitWindow();

    [[nodiscard]] QWidget *window() const { return m_window.get(); }
    [[nodiscard]] SnackBarHost *host() const { return m_host; }
    // Puts content in the host and shows the window.
    void show(QWidget *content);
    void resize(int width, int height);

    std::vector<QUrl> opened;   // links handed to the platform
    bool launcherAnswer = true; // what the fake platform answers

private:
    std::unique_ptr<QWidget> m_window;
    SnackBarHost *m_host = nullptr;
};

// Switches the translation tables to the tests' own language while it lives.
class TestLanguage
{
public:
    TestLanguage();
    ~TestLanguage();
};
