/*
 * Covers a window with a dimmed layer holding one content widget, opened by the constructor and
 * ended by dismiss(). The layer follows the window's size through an event filter on it, and a
 * second filter on the content catches its layout requests. While a sheet slides, m_slide is set
 * and owns the geometry, so layoutContent() stands back until the slide is over. Closing ends in
 * hide, closed() and a deferred delete, in that order.
 */
#include "modal_overlay.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

// The member initialisers read these, so a changed value counts for overlays built afterwards.
int ModalOverlay::defaultOpenMs = 1000;
int ModalOverlay::defaultCloseMs = 1000;

namespace {
constexpr int kDialogMargin = 20;
constexpr int kDialogMaxWidth = 400;
} // namespace

ModalOverlay::ModalOverlay(QWidget *context, QWidget *content, Kind kind, bool barrierDismissible)
    : QWidget(context ? context->window() : nullptr)
    , m_content(content)
    , m_kind(kind)
    , m_barrierDismissible(barrierDismissible)
{
    setObjectName(QStringLiteral("modalOverlay"));
    // Keeps mouse events the overlay does not handle from travelling on to the window beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    if (QWidget *host = parentWidget()) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
    if (m_content) {
        m_content->setParent(this);
        m_content->installEventFilter(this);
    }
    layoutContent();
    show();
    raise();
    if (m_content) {
        m_content->show();
        m_content->setFocus();
        if (m_kind == Kind::BottomSheet && m_openMs > 0) {
            auto *slide = new QPropertyAnimation(m_content, "geometry", this);
            slide->setDuration(m_openMs);
            // In a window 600 high, a sheet 250 high slides from y = 600 to y = 350.
            slide->setStartValue(sheetRect(false));
            slide->setEndValue(sheetRect(true));
            slide->setEasingCurve(QEasingCurve::OutCubic);
            m_slide = slide;
            connect(slide, &QAbstractAnimation::finished, this, [this] {
                // The animation is deleted later, so the pointer is still set here; without
                // clearing it layoutContent() would return at once and miss changes made during
                // the slide.
                m_slide = nullptr;
                layoutContent();
            });
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

ModalOverlay::~ModalOverlay()
{
    if (QWidget *host = parentWidget())
        host->removeEventFilter(this);
}

void ModalOverlay::setDurations(int openMs, int closeMs)
{
    m_openMs = openMs;
    m_closeMs = closeMs;
}

void ModalOverlay::dismiss()
{
    if (m_closing)
        return;
    m_closing = true;
    // Stopping before the end emits no finished(), so the opening handler does not run and the
    // sheet stays where it is. The closing slide then starts from that spot without a jump.
    if (m_slide)
        m_slide->stop();
    auto finish = [this] {
        hide();
        Q_EMIT closed();
        // Deferred, because dismiss() may be running inside a handler of this overlay or its
        // content.
        deleteLater();
    };
    if (m_kind != Kind::BottomSheet || m_closeMs <= 0 || !m_content) {
        finish();
        return;
    }
    auto *slide = new QPropertyAnimation(m_content, "geometry", this);
    slide->setDuration(m_closeMs);
    slide->setStartValue(m_content->geometry());
    slide->setEndValue(sheetRect(false));
    slide->setEasingCurve(QEasingCurve::InCubic);
    m_slide = slide;
    connect(slide, &QAbstractAnimation::finished, this, finish);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

QList<ModalOverlay *> ModalOverlay::openOverlays(QWidget *context)
{
    QList<ModalOverlay *> open;
    if (!context)
        return open;
    // Overlays are direct children of the window, and each raises itself on opening, which puts it
    // last in the list. One that is still sliding out is already left out.
    for (QObject *child : context->window()->children())
        if (auto *overlay = qobject_cast<ModalOverlay *>(child); overlay && !overlay->m_closing)
            open << overlay;
    return open;
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    // fromRgba() keeps the alpha, 0x8A or 138 of 255, so the window shows through at a little
    // under half strength.
    QPainter(this).fillRect(rect(), QColor::fromRgba(barrierColor));
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A press the content ignores also arrives here, so the position decides whether the barrier
    // itself was hit.
    if (m_barrierDismissible && m_content && !m_content->geometry().contains(event->pos()))
        dismiss();
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutContent();
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_slide) {
        layoutContent();
    }
    return QWidget::eventFilter(watched, event);
}

QRect ModalOverlay::sheetRect(bool shown) const
{
    if (!m_content)
        return {};
    const int w = width();
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w)
                                           : m_content->sizeHint().height();
    // At least the content's minimum height, but never above the window's: 900 wanted in a window
    // of 600 gives 600. The hidden rectangle has the same size, so a slide moves the sheet without
    // resizing it.
    h = qMin(qMax(h, m_content->minimumHeight()), height());
    return {0, shown ? height() - h : height(), w, h};
}

void ModalOverlay::layoutContent()
{
    if (!m_content || m_slide)
        return;
    if (m_kind == Kind::BottomSheet) {
        m_content->setGeometry(sheetRect(true));
        return;
    }
    // A window 1000 wide gives a dialog 400 wide at x = 300; one 360 wide gives 320 at x = 20.
    const int w = qMax(0, qMin(kDialogMaxWidth, width() - 2 * kDialogMargin));
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w)
                                           : m_content->sizeHint().height();
    h = qMin(qMax(h, m_content->minimumHeight()), height() - 2 * kDialogMargin);
    m_content->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}
