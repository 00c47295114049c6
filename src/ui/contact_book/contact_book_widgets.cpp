/*
 * Draws and lays out the pieces of a contact list: tab pills, a search field, round avatars and
 * the rows that hold them. A ContactRow puts an avatar, two lines of text and an optional button
 * side by side. A ClientRow wraps one, picks its button and passes avatar clicks on as its own
 * signal. With an add callback the ClientRow works as a picker and never expands; without one, a
 * click on the entry toggles a strip of actions built on first use. The rows open nothing
 * themselves and only emit signals for their owner to act on.
 */
#include "contact_book/contact_book_widgets.h"

#include "buttons/tile/tile_buttons.h"
#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

TabPill::TabPill(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    // Pills under the same parent form one group: checking one unchecks the others, and clicking
    // the checked pill leaves it checked.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFont(getTextStyleForTabsIndicator().font());
}

// The 24 leaves 12 pixels on each side of the text, so a 60 pixel label asks for 84. It measures
// with the font set in the constructor, the one paintEvent draws with.
QSize TabPill::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 24, int(getSizeTabMenu())};
}

void TabPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(AppColors::green));
        // A radius of half the height turns both ends into full half circles, whatever the height
        // is.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    p.setPen(isChecked() ? QColor(Qt::white) : QColor::fromRgba(AppColors::black75));
    p.drawText(rect(), Qt::AlignCenter, text());
}

SearchField::SearchField(QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(i18n("Search"));
    // Text over 50 characters is cut, whether typed, pasted or set from code.
    setMaxLength(50);
    setClearButtonEnabled(true);
    setFixedHeight(56);
    // Together with the expanding policy below, the field takes spare width in its layout but
    // stops at 260.
    setMaximumWidth(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addAction(QIcon(AppPicture(QStringLiteral("assets/images/kit/search.svg"), 20, 20,
                               QColor::fromRgba(AppColors::black60))
                        .pixmap(devicePixelRatioF())),
              QLineEdit::LeadingPosition);
    setStyleSheet(QStringLiteral("QLineEdit { background: #F2F2F2; border: none; border-radius: 8px;"
                                 " padding: 0 6px; font-size: 14px; }"));
}

Avatar::Avatar(const QString &initials, AvatarDot dot, int diameter, QWidget *parent)
    : QAbstractButton(parent)
    , m_initials(initials)
    , m_dot(dot)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setFont(appFont(QStringLiteral("Open Sans"), diameter * 0.38, 600));
}

QSize Avatar::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0xEE, 0xE0));
    p.drawEllipse(QRectF(0, 0, m_diameter, m_diameter));
    p.setPen(QColor::fromRgba(AppColors::black75));
    p.drawText(rect(), Qt::AlignCenter, m_initials);
    if (m_dot == AvatarDot::none)
        return;
    // The dot grows with the avatar: at diameter 40 it is 40 * 0.12 + 4 = 8.8 wide and starts at
    // 30.2, so its outline ends at 39. The white pen is 2 wide and centred on that outline, so the
    // extra 1 in the offset keeps its outer half inside the widget.
    const double d = m_diameter * 0.12 + 4;
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(QColor::fromRgba(m_dot == AvatarDot::online ? 0xFF4BAE50 : 0xFFEB5757));
    p.drawEllipse(QRectF(m_diameter - d - 1, m_diameter - d - 1, d, d));
}

ContactRow::ContactRow(const QString &initials, AvatarDot dot, const QString &title,
                       const QString &suffix, const QString &subtitle, QWidget *button,
                       QWidget *parent)
    : QWidget(parent)
    , m_button(button)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(12);
    auto *avatar = new Avatar(initials, dot, 40, this);
    avatar->setObjectName(QStringLiteral("avatar"));
    // The avatar paints only initials, so assistive tools get the full, uncut name.
    avatar->setAccessibleName(title);
    connect(avatar, &QAbstractButton::clicked, this, &ContactRow::avatarPressed);
    row->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Outside text: plain, cut to the kit's length, the whole text as tooltip.
    const int length = getEllipsisFullName() - (suffix.isEmpty() ? 0 : 9);
    // The suffix is added after the cut, so it always stays whole, and 9 characters are set aside
    // for it. With a kit length of 30, a title with a suffix is cut at 21; a very small result is
    // raised to 4.
    m_title = new QLabel(StrHelper::ellipsis(qMax(4, length), title) + suffix, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    // Tooltips detect rich text by themselves, so the name is escaped to keep any tags in it from
    // being rendered.
    m_title->setToolTip(title.toHtmlEscaped());
    m_title->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium(), 600));
    m_title->setMinimumWidth(0);
    // The ignored width hint stops a long name from widening the row; the label takes whatever the
    // avatar and the button leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall()));
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = m_subtitle->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black60));
    m_subtitle->setPalette(palette);
    // Null and empty differ here: a null subtitle hides the line, while an empty one that is not
    // null keeps its place.
    m_subtitle->setVisible(!subtitle.isNull());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    if (button) {
        // The row becomes the button's parent and deletes it with itself, so the caller must not
        // keep ownership.
        button->setParent(this);
        row->addWidget(button);
    }
}

// Returns the text as shown, cut and with its suffix, so it may differ from the title passed in.
QString ContactRow::title() const
{
    return m_title->text();
}

QString ContactRow::subtitle() const
{
    return m_subtitle->text();
}

ClientRow::ClientRow(const Client &client, const CallContext &context, bool crmIntegrationExists,
                     std::function<void()> onAdd, QWidget *parent)
    : QWidget(parent)
    , m_picker(bool(onAdd))
{
    // Clients without an id all get the name "client_0", so the name is unique only among those
    // with one.
    setObjectName(u"client_" + QString::number(client.id.value_or(0)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString number = client.hasMainContact()
                               ? TransformerHelper::prettyDirectionTransformer(
                                   client.mainContact().value)
                               : QString();
    QWidget *button = nullptr;
    // The mode was fixed in the initializer list, before onAdd is moved from; testing onAdd itself
    // after the move would be unreliable.
    if (m_picker)
        button = new TileAddButton(std::move(onAdd));
    else
        button = new TileCallButton(context, client.googleClientId.value_or(QString()), number,
                                    !client.hasPhone(), false);
    // Without any contact this is a null string, which makes the ContactRow hide its second line.
    const QString subtitle = client.hasAnyContact() ? number : QString();
    m_entry = new ContactRow(StrHelper::getInitials(client.fullName), AvatarDot::none,
                             TransformerHelper::prettyDirectionTransformer(client.fullName), {},
                             subtitle, button, this);
    // In a picker the avatar click is not passed on, so the hand cursor that Avatar sets is taken
    // back.
    if (m_picker) {
        if (auto *avatar = m_entry->findChild<QAbstractButton *>(QStringLiteral("avatar")))
            avatar->setCursor(Qt::ArrowCursor);
    } else {
        connect(m_entry, &ContactRow::avatarPressed, this, &ClientRow::avatarPressed);
    }
    column->addWidget(m_entry);

    // Kept for buildActions, which runs later and reads it once; changing it after the first
    // expansion would not add or remove the edit tile.
    m_crmIntegrationExists = crmIntegrationExists;
}

void ClientRow::buildActions()
{
    // Made on the first expansion: a list of many clients builds only the rows it shows.
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("clientActions"));
    m_actions->hide();
    layout()->addWidget(m_actions);
    auto *row = new QHBoxLayout(m_actions);
    // The avatar ends at 12 + 40 = 52, so a left margin of 56 starts the tiles just clear of it.
    row->setContentsMargins(56, 0, 8, 6);
    row->setSpacing(4);
    auto *info = new TileMenuButton(QStringLiteral("assets/images/popup_menu_icons/contact_information.svg"),
                                    i18n("Info"), [this] { Q_EMIT infoPressed(); }, m_actions);
    info->setObjectName(QStringLiteral("clientInfo"));
    row->addWidget(info);
    if (!m_crmIntegrationExists) {
        auto *edit = new TileMenuButton(QStringLiteral("assets/images/popup_menu_icons/edit.svg"),
                                        i18n("Edit \ncontact"), [this] { Q_EMIT editPressed(); },
                                        m_actions);
        edit->setObjectName(QStringLiteral("clientEdit"));
        row->addWidget(edit);
    }
    row->addStretch(1);
}

// Emits nothing, so an owner can collapse other rows from its expandToggled handler without
// setting off further signals. Collapsing a row that was never expanded builds nothing, and later
// expansions reuse the same strip.
void ClientRow::setExpanded(bool expanded)
{
    if (m_picker)
        return;
    if (expanded && !m_actions)
        buildActions();
    if (m_actions)
        m_actions->setVisible(expanded);
}

bool ClientRow::isExpanded() const
{
    // Tests the strip's own hidden flag rather than isVisible(), which would also be false while a
    // parent, such as an unselected page, is not shown.
    return m_actions && !m_actions->isHidden();
}

void ClientRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Left clicks on the avatar or the button are taken by those widgets, while clicks on the
    // labels pass up to here. The geometry test leaves out the strip, so a click between its tiles
    // does not collapse the row.
    if (!m_picker && event->button() == Qt::LeftButton && m_entry->geometry().contains(event->pos())) {
        setExpanded(!isExpanded());
        // Sent after the change, so the listener receives the new state.
        Q_EMIT expandToggled(isExpanded());
    }
    QWidget::mouseReleaseEvent(event);
}
