/*
 * Puts a top bar over a body widget and keeps the bar's back arrow in step with the page's place
 * in a Navigator. updateBackButton decides whether the arrow shows and then calls layoutBar to set
 * the spacing. It runs at the end of construction, on show, on a change of parent and on the
 * navigator's historyChanged. A return handler overrides all of this: the arrow then stays shown,
 * and a click goes to the handler instead of the navigator.
 */
#include "simple_page.h"

#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The white bar with a hairline under it.
class TopBar final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // The hairline takes the bar's last pixel row, inside its fixed height, so it adds nothing
        // to the layout.
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(AppColors::black12));
    }
};
} // namespace

SimplePage::SimplePage(QWidget *body, const QString &title,
                       std::function<void()> returnButtonHandler, QWidget *parent)
    : QWidget(parent)
    , m_body(body)
    , m_returnButtonHandler(std::move(returnButtonHandler))
{
    setObjectName(QStringLiteral("simplePage"));
    // Without this a plain child widget would not paint the white Window colour set below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black75));
    pal.setColor(QPalette::Text, QColor::fromRgba(AppColors::black75));
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new TopBar(this);
    bar->setObjectName(QStringLiteral("simplePageBar"));
    bar->setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 16, 0);
    row->setSpacing(0);

    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("simplePageBack"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(48, 48);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(i18n(QStringLiteral("Back")));
    const AppPicture arrow{QStringLiteral("assets/images/kit/arrow_back.svg"), 24.0, 24.0,
                           QColor(Qt::black)};
    m_back->setIcon(QIcon(arrow.pixmap(devicePixelRatioF())));
    m_back->setIconSize(QSize(24, 24));
    connect(m_back, &QToolButton::clicked, this, &SimplePage::back);
    row->addWidget(m_back);
    m_barRow = row;

    m_title = new QLabel(i18n(title), bar);
    m_title->setObjectName(QStringLiteral("simplePageTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(appFont(QStringLiteral("Open Sans"), 20));
    QPalette titlePal = m_title->palette();
    titlePal.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black75));
    m_title->setPalette(titlePal);
    row->addWidget(m_title, 1);
    column->addWidget(bar);

    if (m_body) {
        // A name the caller already gave the body is kept; only an empty one gets the default.
        m_body->setObjectName(m_body->objectName().isEmpty() ? QStringLiteral("simplePageBody")
                                                             : m_body->objectName());
        m_body->setFont(appFont(QStringLiteral("Open Sans"), 16));
        column->addWidget(m_body, 1);
    } else {
        // Without a body the stretch takes the remaining height and holds the bar at the top.
        column->addStretch(1);
    }
    updateBackButton();
}

bool SimplePage::hasBackButton() const
{
    // isHidden reflects the button's own state, so the answer is right even before the page is on
    // screen, when isVisible would be false.
    return !m_back->isHidden();
}

void SimplePage::addBarAction(QWidget *action)
{
    action->setParent(m_barRow->parentWidget());
    // The title has stretch 1 and takes the free width, which pushes actions to the right edge in
    // the order they are added.
    m_barRow->addWidget(action, 0, Qt::AlignVCenter);
}

void SimplePage::showEvent(QShowEvent *event)
{
    updateBackButton();
    QWidget::showEvent(event);
}

bool SimplePage::event(QEvent *event)
{
    // The navigator is looked up from the parent, so a new parent can mean a different navigator
    // or none.
    if (event->type() == QEvent::ParentChange)
        updateBackButton();
    return QWidget::event(event);
}

void SimplePage::updateBackButton()
{
    // The button does not exist until the constructor has made it.
    if (!m_back)
        return;
    if (m_returnButtonHandler) {
        m_back->setVisible(true);
        layoutBar();
        return;
    }
    Navigator *navigator = Navigator::of(parentWidget());
    // Connections change only when the navigator does; otherwise each call would add another one
    // and historyChanged would run this slot several times. m_navigator is a QPointer and becomes
    // null if the navigator is destroyed.
    if (navigator != m_navigator) {
        if (m_navigator)
            disconnect(m_navigator, nullptr, this, nullptr);
        m_navigator = navigator;
        if (m_navigator)
            connect(m_navigator, &Navigator::historyChanged, this, &SimplePage::updateBackButton);
    }
    // Index 0 is the bottom route, with nothing below it to go back to.
    m_back->setVisible(m_navigator && m_navigator->routeIndexOf(this) > 0);
    layoutBar();
}

void SimplePage::layoutBar()
{
    // The title starts 72 from the edge after the arrow, 16 without it.
    const bool arrow = !m_back->isHidden();
    // With the arrow: 4 margin + 48 button + 20 spacing = 72. A hidden button takes no room in the
    // layout, so without it the margin of 16 alone remains.
    m_barRow->setContentsMargins(arrow ? 4 : 16, 0, 16, 0);
    m_barRow->setSpacing(arrow ? 20 : 0);
}

void SimplePage::back()
{
    if (m_returnButtonHandler) {
        m_returnButtonHandler();
        return;
    }
    // pop is not told which page to remove, so the page first checks that it is the top route: at
    // depth 3 its index must be 2. A click on a page that is covered does nothing.
    if (m_navigator && m_navigator->topPage() && m_navigator->routeIndexOf(this) > 0
        && m_navigator->routeIndexOf(this) == m_navigator->depth() - 1)
        m_navigator->pop();
}
