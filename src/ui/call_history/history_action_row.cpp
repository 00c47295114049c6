/*
 * Builds a strip of picture buttons that act on one number. The constructor decides once which
 * buttons exist: each page hook that is set adds its button, and copying is always there. A click
 * either calls the stored hook with the row as its first argument or writes the number to the
 * clipboard, and paintEvent adds a hairline along the top edge.
 */
#include "call_history/history_action_row.h"

#include "i18n/translator.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One entry of the row: a picture above its label.
QToolButton *entry(const QString &name, const QString &picture, double size, const QString &label,
                   std::function<void()> action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const AppPicture icon(u"assets/images/popup_menu_icons/" + picture + u".svg", size, size,
                          QColor::fromRgba(AppColors::black60));
    button->setIcon(QIcon(icon.pixmap(button->devicePixelRatioF())));
    button->setIconSize(QSize(int(size), int(size)));
    button->setText(label);
    button->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall()));
    // The button is also the connection's context, so the action is dropped together with the
    // button.
    QObject::connect(button, &QToolButton::clicked, button, std::move(action));
    return button;
}

} // namespace

HistoryActionRow::HistoryActionRow(std::optional<qint64> contactId, QString clientId,
                                   QString clientName, QString number,
                                   const CallHistoryHooks &hooks, QWidget *parent)
    : QWidget(parent)
    , m_number(std::move(number))
{
    setObjectName(QStringLiteral("historyActionRow"));
    setMaximumWidth(450);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    QList<QToolButton *> entries;
    // The callbacks reach the number through self->m_number because the number parameter has been
    // moved from, and they do nothing once the row is destroyed.
    QPointer<HistoryActionRow> self(this);
    if (hooks.openContact) {
        // Copied because hooks is only a reference to the caller's object, while the click comes
        // after the constructor has returned.
        const auto open = hooks.openContact;
        // One hook serves both cases: a known id is passed on for editing, and std::nullopt stands
        // for a contact still to be created.
        if (contactId)
            entries << entry(QStringLiteral("actionEditContact"), QStringLiteral("edit"), 28,
                             i18n("Edit \ncontact"),
                             [self, open, contactId, clientName] {
                                 if (self)
                                     open(self, self->m_number, clientName, contactId);
                             },
                             this);
        else
            entries << entry(QStringLiteral("actionCreateContact"), QStringLiteral("add_contact"),
                             24, i18n("Create new\ncontact"),
                             [self, open, clientName] {
                                 if (self)
                                     open(self, self->m_number, clientName, std::nullopt);
                             },
                             this);
    }
    if (hooks.openSmsChat) {
        const auto open = hooks.openSmsChat;
        entries << entry(QStringLiteral("actionMessage"), QStringLiteral("send_message"), 28,
                         i18n("Message"),
                         [self, open, clientId] {
                             if (self)
                                 open(self, self->m_number, clientId);
                         },
                         this);
    }
    entries << entry(QStringLiteral("actionCopy"), QStringLiteral("copy"), 28, i18n("Copy"),
                     [self] {
                         if (!self)
                             return;
                         QGuiApplication::clipboard()->setText(self->m_number);
                         SnackBarInfo(self, i18n("Number copied to clipboard"));
                     },
                     this);
    // One stretch before the first button and one after each spreads them evenly: three buttons
    // share the free width among four equal gaps, and a lone Copy button ends up centred.
    row->addStretch(1);
    for (QToolButton *button : entries) {
        row->addWidget(button, 0, Qt::AlignTop);
        row->addStretch(1);
    }
}

void HistoryActionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(AppColors::black12));
}
