#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

// A modal layer over the whole application window: a dimmed barrier that takes every click, and
// one content widget on it, either centred (a dialog) or along the bottom edge (a bottom sheet
// that slides up when it opens and down when it closes). Overlays are children of the top-level
// window, so they cover every page of the navigator and are not pages themselves: opening one
// leaves the route history alone. A newer overlay lies over an older one.
class ModalOverlay final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Dialog, BottomSheet };

    // Opens content (the overlay takes ownership) over the window that context lives in.
    // A tap on the barrier closes the overlay only when barrierDismissible.
    ModalOverlay(QWidget *context, QWidget *content, Kind kind, bool barrierDismissible = false);
    ~ModalOverlay() override;

    [[nodiscard]] QWidget *content() const { return m_content; }
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isClosing() const { return m_closing; }

    // Sheet slide durations (0 shows and hides at once).
    void setDurations(int openMs, int closeMs);
    // Closes it (a sheet slides down first) and deletes it later; closed() tells when it is gone
    // from the screen. A second call does nothing.
    void dismiss();

    // The overlays open over the window of context, the oldest first.
    static QList<ModalOverlay *> openOverlays(QWidget *context);

    // Default slide durations of bottom sheets; tests set 0.
    static int defaultOpenMs;
    static int defaultCloseMs;
    static constexpr QRgb barrierColor = 0x8A000000;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutContent();
    [[nodiscard]] QRect sheetRect(bool shown) const;

    QPointer<QWidget> m_content;
    Kind m_kind;
    bool m_barrierDismissible = false;
    bool m_closing = false;
    int m_openMs = defaultOpenMs;
    int m_closeMs = defaultCloseMs;
    QPointer<QPropertyAnimation> m_slide;
};
