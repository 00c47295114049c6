#pragma once

#include "app/lazy.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>

class QWidget;

// The logical size of the application's one window, read anew at every call, and a signal when it
// changes so views can take their sizes again (Qt widgets are not rebuilt on their own).
class DisplayMetrics final : public QObject
{
    Q_OBJECT

public:
    // The window every size is computed from; the root view sets it once it has made its window.
    void setWindow(QWidget *window);
    [[nodiscard]] QWidget *window() const;

    // The window's logical size; the default window size (400 x 710) while there is no window.
    [[nodiscard]] QSizeF size() const;

    static constexpr double defaultWidth = 400;
    static constexpr double defaultHeight = 710;

Q_SIGNALS:
    // The window was resized (or replaced): sizes computed from it may differ now.
    void sizeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
};

extern Lazy<DisplayMetrics> displayMetrics;
