/*
 * Builds and shows the status menu: fixed tables of entries, the round avatar, the list widget
 * that turns entries into clickable rows, and the layer that holds the open list. A click travels
 * from a row to the list's callback as a key; neither the row nor the list closes anything, so
 * whoever handles the key must dismiss the layer. The tables hold untranslated titles, and
 * translation happens when a row is built. Status keys tie the parts together, as the same short
 * names label the status entries and pick out the active one.
 */
#include "core_top_menu.h"

#include "i18n/translator.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/list/dummy_icon.h"
#include "kit/painting/app_icons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// Leaves key empty; _switchItems fills it from the status, so an item taken straight from here
// would never match as active.
CoreTopMenuSwitchItem statusItem(const char16_t *title, AppStatus status)
{
    CoreTopMenuSwitchItem item;
    item.title = QString::fromUtf16(title);
    item.circleIcon = true;
    item.inactiveColor = QColor::fromRgba(AppColors::grey);
    item.activeColor = statusColor(status);
    item.status = status;
    return item;
}

CoreTopMenuBasicItem basicItem(const char16_t *title, const char16_t *picture)
{
    CoreTopMenuBasicItem item;
    item.title = QString::fromUtf16(title);
    // The key is the untranslated title, for example "Settings", so it stays the same in every
    // language. Rewording a title here also changes the key that the menu's callback receives.
    item.key = item.title;
    item.picture = QString::fromUtf16(picture);
    return item;
}

// These names serve as the keys of the status entries and are compared with the current status in
// buildItem, so both uses have to go through this function. A value outside the four cases gives
// an empty string.
QString statusName(AppStatus status)
{
    switch (status) {
    case AppStatus::online: return QStringLiteral("online");
    case AppStatus::dnd1h: return QStringLiteral("dnd1h");
    case AppStatus::dnd1d: return QStringLiteral("dnd1d");
    case AppStatus::dnd: return QStringLiteral("dnd");
    }
    return {};
}

// A row of the menu that answers a click.
class MenuRow final : public QWidget
{
public:
    explicit MenuRow(std::function<void()> onClick, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; without it the highlight
        // drawn from underMouse() could appear late or stay behind.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is ARGB: alpha 0x0F is 15 of 255, a black tint of about 6%.
        if (underMouse())
            QPainter(this).fillRect(rect(), QColor::fromRgba(0x0F000000));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget that took the press, even when the pointer has moved
        // away, so the rect test lets the user cancel by dragging off the row. An empty callback
        // is skipped, as calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// The status circle of a status entry (15 px).
class StatusCircle final : public QWidget
{
public:
    StatusCircle(const QColor &colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setFixedSize(15, 15);
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        // The 1 px inset leaves a 13 px circle in the 15 px widget, so its smoothed edge is not
        // cut off.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor m_colour;
};

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("menuDivider"));
    line->setFixedHeight(1);
    // Has the widget paint the background given by the style sheet below, which is all that makes
    // the line visible.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(0,0,0,30);"));
    return line;
}
} // namespace

QColor statusColor(AppStatus status)
{
    switch (status) {
    case AppStatus::online: return QColor::fromRgba(0xFF4BAE50);
    case AppStatus::dnd1h:
    case AppStatus::dnd1d: return QColor::fromRgba(0xFFF2994A);
    case AppStatus::dnd: return QColor::fromRgba(0xFFEB5757);
    }
    // Reached only by a value outside the enum's four cases, which then shows in the same grey as
    // an inactive circle.
    return QColor::fromRgba(AppColors::grey);
}

const QList<CoreTopMenuSwitchItem> &CoreTopMenu::_switchItems()
{
    // Built once, on the first call, and shared from then on. That is fine across a change of
    // language because the titles in it are untranslated keys.
    static const QList<CoreTopMenuSwitchItem> items = [] {
        QList<CoreTopMenuSwitchItem> list{
            statusItem(u"Online", AppStatus::online),
            statusItem(u"Do not disturb 1h", AppStatus::dnd1h),
            statusItem(u"Do not disturb all day", AppStatus::dnd1d),
            statusItem(u"Do not disturb", AppStatus::dnd),
        };
        for (auto &item : list)
            item.key = statusName(item.status);
        return list;
    }();
    return items;
}

const QList<CoreTopMenuBasicItem> &CoreTopMenu::_basicItems()
{
    static const QList<CoreTopMenuBasicItem> items{
        basicItem(u"Settings", u"settings_core"),
        basicItem(u"Support", u"support_core"),
        basicItem(u"About", u"about_us_core"),
        basicItem(u"Logout", u"exit_core"),
    };
    return items;
}

// Kept apart from _basicItems so that the list can append it in debug mode only. It uses the same
// picture as Settings.
const CoreTopMenuBasicItem &CoreTopMenu::debug()
{
    static const CoreTopMenuBasicItem item = basicItem(u"Debug", u"settings_core");
    return item;
}

// ---------------------------------------------------------------------------------------------

CoreStatusAvatar::CoreStatusAvatar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statusAvatar"));
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void CoreStatusAvatar::setStatus(AppStatus status)
{
    // An unchanged status costs no repaint.
    if (m_status == status)
        return;
    m_status = status;
    update();
}

void CoreStatusAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path is inset by half the ring: with ring 2 the ellipse
    // is 38 px wide and the stroke covers the outer 2 px of the 40. The picture gets the 36 px
    // circle inside it.
    const QRectF outer = QRectF(rect()).adjusted(ring / 2.0, ring / 2.0, -ring / 2.0, -ring / 2.0);
    const QRectF inner = QRectF(rect()).adjusted(ring, ring, -ring, -ring);
    QPainterPath clip;
    clip.addEllipse(inner);
    p.save();
    p.setClipPath(clip);
    p.fillRect(inner, Qt::white);
    const AppPicture avatar{QString::fromUtf16(DummyIcon::picture), inner.width(), inner.height()};
    p.drawPixmap(inner.toRect(), avatar.pixmap(devicePixelRatioF()));
    // Drops the clip before the ring is drawn. The ring lies outside the inner circle, so with the
    // clip still set it would vanish.
    p.restore();
    p.setPen(QPen(statusColor(m_status), ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(outer);
}

void CoreStatusAvatar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT clicked();
}

// ---------------------------------------------------------------------------------------------

CoreTopMenuList::CoreTopMenuList(const QString &profileName, AppStatus status, bool debugMode,
                                 std::function<void(const QString &)> onChosen, QWidget *parent)
    : QWidget(parent)
    , m_onChosen(std::move(onChosen))
{
    setObjectName(QStringLiteral("coreTopMenu"));
    setFixedWidth(CoreTopMenu::menuWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);

    // The profile row.
    auto *profile = new QWidget(this);
    profile->setObjectName(QStringLiteral("menuProfile"));
    auto *profileRow = new QHBoxLayout(profile);
    profileRow->setContentsMargins(16, 8, 16, 8);
    profileRow->setSpacing(10);
    auto *avatar = new CoreStatusAvatar(profile);
    avatar->setStatus(status);
    // Undoes the hand cursor set by the avatar's constructor, since the profile row is not
    // selectable.
    avatar->setCursor(Qt::ArrowCursor);
    profileRow->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QFont nameFont = appFont(QStringLiteral("Open Sans"), 14, 600);
    auto *name = new QLabel(profile);
    name->setObjectName(QStringLiteral("menuProfileName"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(nameFont);
    // The name comes from the service: one line, cut with an ellipsis.
    QString oneLine = profileName;
    // Each run of line breaks and tabs becomes one space before measuring, so "Ann\r\nLee" turns
    // into "Ann Lee" and the cut at 165 px works on a single line.
    oneLine.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    name->setText(QFontMetrics(nameFont).elidedText(oneLine, Qt::ElideRight,
                                                    CoreTopMenu::profileNameWidth));
    name->setToolTip(oneLine.toHtmlEscaped());
    name->setMaximumWidth(CoreTopMenu::profileNameWidth);
    texts->addWidget(name);
    auto *statusText = new QLabel(AppStatusExtension::text(status), profile);
    statusText->setObjectName(QStringLiteral("menuProfileStatus"));
    statusText->setTextFormat(Qt::PlainText);
    statusText->setFont(appFont(QStringLiteral("Open Sans"), 12));
    QPalette pal = statusText->palette();
    pal.setColor(QPalette::WindowText, statusColor(status));
    statusText->setPalette(pal);
    texts->addWidget(statusText);
    profileRow->addLayout(texts, 1);
    column->addWidget(profile);

    column->addWidget(divider(this));
    // Rows are added in display order and buildItem records each key as it goes, so keys() follows
    // the screen from top to bottom: eight keys, or nine in debug mode.
    for (const CoreTopMenuSwitchItem &item : CoreTopMenu::_switchItems())
        column->addWidget(buildItem(item, status));
    column->addWidget(divider(this));
    for (const CoreTopMenuBasicItem &item : CoreTopMenu::_basicItems())
        column->addWidget(buildItem(item, status));
    if (debugMode)
        column->addWidget(buildItem(CoreTopMenu::debug(), status));
}

// Handles both kinds of entry through the base type, so an item's own status field is out of reach
// here and the active one is found by key. The current status matters only to entries with
// circleIcon set.
QWidget *CoreTopMenuList::buildItem(const CoreTopMenuBasicItem &item, AppStatus current)
{
    // Copied so that the row's click handler owns its key and does not depend on the item
    // reference after this call.
    const QString key = item.key;
    auto *row = new MenuRow([this, key] {
        if (m_onChosen)
            m_onChosen(key);
    }, this);
    row->setObjectName(u"menuItem_" + key);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 9, 16, 9);
    layout->setSpacing(0);
    if (!item.picture.isEmpty()) {
        auto *picture = AppIcons::getPopupMenuIcon(item.picture).label(row);
        picture->setObjectName(QStringLiteral("menuItemPicture"));
        layout->addWidget(picture);
    }
    if (item.circleIcon) {
        // With the status at dnd1h, only the entry keyed "dnd1h" gets its active colour, orange;
        // the other three circles are grey.
        const bool active = key.toLower() == statusName(current).toLower();
        auto *circle = new StatusCircle(active ? item.activeColor : item.inactiveColor, row);
        circle->setObjectName(QStringLiteral("menuItemCircle"));
        // Publishes the colour as a property, because StatusCircle is local to this file and its
        // accessor can't be called from elsewhere.
        circle->setProperty("colour", circle->colour());
        layout->addWidget(circle);
    }
    layout->addSpacing(10);
    auto *title = new QLabel(i18n(item.title), row);
    title->setObjectName(QStringLiteral("menuItemTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(appFont(QStringLiteral("Open Sans"), 14));
    title->setWordWrap(true);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black85));
    title->setPalette(pal);
    layout->addWidget(title, 1);
    m_keys << key;
    return row;
}

void CoreTopMenuList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(AppColors::black12), 1));
    p.setBrush(Qt::white);
    // The half-pixel inset puts the 1 px border on whole pixels and keeps it inside the widget.
    // Nothing is painted beyond the rounded corners, so what lies below shows there.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---------------------------------------------------------------------------------------------

CoreTopMenuPopup::CoreTopMenuPopup(QWidget *anchor, CoreTopMenuList *menu)
    : QWidget(anchor->window())
    , m_anchor(anchor)
    , m_menu(menu)
{
    setObjectName(QStringLiteral("coreTopMenuPopup"));
    m_menu->setParent(this);
    parentWidget()->installEventFilter(this);
    place();
    show();
    raise();
    // setParent hides a widget, so the menu needs a show() of its own after being moved into the
    // layer.
    m_menu->show();
}

void CoreTopMenuPopup::dismiss()
{
    // The object lives on until the event loop deletes it, so dismiss can be called again, even
    // from a slot of closed(). The flag keeps the signal to a single emission.
    if (m_closing)
        return;
    m_closing = true;
    parentWidget()->removeEventFilter(this);
    hide();
    Q_EMIT closed();
    // Deferred because dismiss can run inside this object's own mouse handler, where deleting at
    // once would pull the object from under the running code.
    deleteLater();
}

void CoreTopMenuPopup::mousePressEvent(QMouseEvent *event)
{
    // Stops the press here so that it does not pass on to the window underneath.
    event->accept();
    // Presses on rows arrive here too, since the rows do not handle them and Qt passes them up to
    // the parent. The geometry test keeps the menu open for those, so that the release can still
    // choose the entry.
    if (!m_menu->geometry().contains(event->pos()))
        dismiss();
}

bool CoreTopMenuPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, not consumed; the window still has to handle it.
    return QWidget::eventFilter(watched, event);
}

void CoreTopMenuPopup::place()
{
    // Has to come first, because the limits below use this layer's own width() and height().
    setGeometry(parentWidget()->rect());
    // Used when the anchor has been destroyed while the menu is open.
    QPoint at(8, 48);
    if (m_anchor)
        at = m_anchor->mapTo(parentWidget(), QPoint(0, m_anchor->height() + 4));
    const QSize size = m_menu->sizeHint().expandedTo(m_menu->minimumSizeHint());
    // Keeps 8 px free below the menu: with a layer 400 px high and the menu at y 48, the height is
    // at most 344.
    const int h = qMin(size.height(), height() - at.y() - 8);
    // Shifts the menu left when it would pass the right edge: in a 360 px window an anchor at x
    // 200 gives 110. In a window narrower than the menu the result is 0, not a negative x.
    const int x = qMax(0, qMin(at.x(), width() - CoreTopMenu::menuWidth));
    m_menu->setGeometry(x, at.y(), CoreTopMenu::menuWidth, qMax(0, h));
}
