/*
 * Shows a row of actions for one phone number, chosen once in the constructor from the user's CRM
 * flag and the presence of a contact id. Clicks lead to the callbacks in m_actions, and where a
 * callback is not set a "coming soon" page is pushed instead; copying needs no callback. The
 * client id decides whether the visitor-insight action is available or labelled as empty. A later
 * change of contact or client needs a new tile, as the buttons are not rebuilt here.
 */
#include "elements/menu_tile.h"

#include "buttons/tile/tile_buttons.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/pages/coming_soon.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace {
QString iconPath(const QString &name)
{
    return u"assets/images/call/" + name + u".svg";
}

// Without a navigator around the widget the click has no effect.
void comingSoon(QWidget *context)
{
    if (Navigator *nav = Navigator::of(context))
        nav->push(new SimplePage(new ComingSoon(), QString()), QStringLiteral("ComingSoon"));
}
} // namespace

// The CRM flag is tested first: a CRM user gets Message, Vantrel and Copy even when a contact id
// is given, with no way to create or edit a contact. Other users get create and add buttons
// without a contact id, or an edit button with one.
MenuTile::MenuTile(std::optional<qint64> contactId, QString clientId, QString clientName,
                   QString number, const User &user, MenuTileActions actions,
                   QWidget *callerContext, QWidget *parent)
    : QWidget(parent)
    , m_contactId(contactId)
    , m_clientId(std::move(clientId))
    , m_clientName(std::move(clientName))
    , m_number(std::move(number))
    , m_actions(std::move(actions))
    , m_callerContext(callerContext)
{
    setObjectName(QStringLiteral("menuTile"));
    setMaximumWidth(maxWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(0);
    const bool hasClient = !m_clientId.isEmpty();
    // Shared by the create and edit buttons: no id asks for a new contact, an id opens that one.
    // The handlers capture the lambda by value, since this local ends with the constructor.
    auto editor = [this](std::optional<qint64> id) {
        if (m_actions.openContactEditor)
            m_actions.openContactEditor(this, id, m_number, m_clientId, m_clientName);
        else
            comingSoon(this);
    };
    // Stays empty without a client id, so the button is given no action to go with its "empty"
    // label.
    std::function<void()> vantrelAction;
    if (hasClient)
        vantrelAction = [this] { vantrel(); };
    if (user.crmIntegrationExists) {
        addButton(QStringLiteral("send_message"), i18n(QStringLiteral("Message")),
                  [this] { message(); }, QStringLiteral("menuMessage"));
        addButton(QStringLiteral("vantrel_info"),
                  hasClient ? i18n(QStringLiteral("Vantrel\ninfo"))
                            : i18n(QStringLiteral("Vantrel is empty")),
                  vantrelAction, QStringLiteral("menuVantrel"));
        addButton(QStringLiteral("copy"), i18n(QStringLiteral("Copy")), [this] { copy(); },
                  QStringLiteral("menuCopy"));
    } else if (!m_contactId) {
        addButton(QStringLiteral("person_add"), i18n(QStringLiteral("Create new\ncontact")),
                  [editor] { editor(std::nullopt); }, QStringLiteral("menuCreateContact"));
        addButton(QStringLiteral("add_to_contact"), i18n(QStringLiteral("Add to\nexisting")),
                  [this] {
                      // Resolved at the click, not when the tile is built; the tile itself stands
                      // in when there is no caller widget.
                      QWidget *ctx = m_callerContext ? m_callerContext : this;
                      if (m_actions.openAddToExisting)
                          m_actions.openAddToExisting(ctx, m_number);
                      else
                          comingSoon(ctx);
                  },
                  QStringLiteral("menuAddToExisting"));
        addButton(QStringLiteral("send_message"), i18n(QStringLiteral("Message")),
                  [this] { message(); }, QStringLiteral("menuMessage"));
        // In this set the insight and copy actions move into a popup menu, which leaves the row at
        // three buttons and this one.
        auto *more = new QToolButton(this);
        more->setObjectName(QStringLiteral("menuMore"));
        more->setAutoRaise(true);
        more->setIcon(QIcon(AppPicture(iconPath(QStringLiteral("more")), 24, 24,
                                       QColor::fromRgba(0x99000000))
                                .pixmap(devicePixelRatioF())));
        more->setIconSize(QSize(24, 24));
        more->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("menuMorePopup"));
        m_menu->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
        QAction *info = m_menu->addAction(
            QIcon(AppPicture(iconPath(QStringLiteral("vantrel_info")), 28, 28,
                             QColor::fromRgba(0x99000000))
                      .pixmap(devicePixelRatioF())),
            hasClient ? i18n(QStringLiteral("Vantrel info")) : i18n(QStringLiteral("Vantrel is empty")));
        // Unlike the tile buttons, which receive an empty action, the menu entry is wired in both
        // cases and disabled when there is no client.
        info->setEnabled(hasClient);
        connect(info, &QAction::triggered, this, [this] { vantrel(); });
        QAction *copyAction = m_menu->addAction(
            QIcon(AppPicture(iconPath(QStringLiteral("copy")), 28, 28, QColor::fromRgba(0x99000000))
                      .pixmap(devicePixelRatioF())),
            i18n(QStringLiteral("Copy")));
        connect(copyAction, &QAction::triggered, this, [this] { copy(); });
        // Opens the menu at the button's lower left corner: for a 40 px high button, 40 px below
        // its top. popup() returns at once, so the handler does not block as exec() would.
        connect(more, &QToolButton::clicked, this,
                [this, more] { m_menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
        row->addWidget(more, 1, Qt::AlignTop);
    } else {
        const std::optional<qint64> id = m_contactId;
        addButton(QStringLiteral("edit"), i18n(QStringLiteral("Edit \ncontact")),
                  [editor, id] { editor(id); }, QStringLiteral("menuEditContact"));
        addButton(QStringLiteral("send_message"), i18n(QStringLiteral("Message")),
                  [this] { message(); }, QStringLiteral("menuMessage"));
        addButton(QStringLiteral("vantrel_info"),
                  hasClient ? i18n(QStringLiteral("Vantrel\ninfo"))
                            : i18n(QStringLiteral("Vantrel is\nempty")),
                  vantrelAction, QStringLiteral("menuVantrel"));
        addButton(QStringLiteral("copy"), i18n(QStringLiteral("Copy")), [this] { copy(); },
                  QStringLiteral("menuCopy"));
    }
}

// Equal stretch gives the buttons equal shares of the width, and top alignment keeps the icons
// level when labels have one or two lines. The unchecked cast relies on the constructor having
// installed a QHBoxLayout before the first call.
void MenuTile::addButton(const QString &icon, const QString &label,
                         std::function<void()> onPressed, const QString &name)
{
    auto *button = new TileMenuButton(iconPath(icon), label, std::move(onPressed), this);
    button->setObjectName(name);
    static_cast<QHBoxLayout *>(layout())->addWidget(button, 1, Qt::AlignTop);
}

void MenuTile::copy()
{
    // The number is copied exactly as it was passed in, without formatting.
    QGuiApplication::clipboard()->setText(m_number);
    SnackBarInfo(this, i18n(QStringLiteral("Number copied to clipboard")));
}

void MenuTile::vantrel()
{
    // Guards the callback so that it is not called with an empty client id, whichever control
    // leads here.
    if (m_clientId.isEmpty())
        return;
    if (m_actions.openVantrelInfo)
        m_actions.openVantrelInfo(this, m_clientId, m_number);
    else
        comingSoon(this);
}

void MenuTile::message()
{
    // isVisible() is also false when a parent is hidden, so a click handled after the tile has
    // left the screen opens nothing.
    if (!isVisible())
        return;
    if (m_actions.openSmsChat)
        m_actions.openSmsChat(this, m_number, m_clientId);
    else
        comingSoon(this);
}

// Draws a 1 px separator along the top edge. The colour is ARGB: alpha 0x1E is 30 of 255, about 12
// % black.
void MenuTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(0x1E000000));
}
