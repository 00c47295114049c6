/*
 * Builds the employee card and the client card and pushes each onto the navigator found from the
 * calling widget. Both stack an avatar, names and DirectionRow lines in a scrolled body; a row
 * holds a tap action (dial or transfer) and a long-press action (copy). The callbacks run long
 * after the opening function has returned, so they hold copies of the call context and values, and
 * look up the navigator again from the body when they fire. Calls go out as events to the voip
 * object, and a removal goes as an event to the contact book's state holder, which may be gone by
 * then.
 */
#include "contact_book/contact_book_cards.h"

#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_widgets.h"
#include "core/core_modal_contents.h"
#include "kit/buttons/cancel_button_without_bg.h"
#include "kit/buttons/primary_button_without_bg.h"
#include "kit/overlays/modal_overlay.h"
#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "crm/vantrel_info_tpx_view.h"
#include "kit/painting/styles.h"
#include "telephony/telephony_data_store_repository.h"
#include "voip/voip_bloc.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A direction line: its kind as title over the (cut) value; tap and long press as given.
class DirectionRow final : public QWidget
{
public:
    // Either callback may be empty: without onTap the row shows the arrow cursor and a click does
    // nothing, without onLongPress a long hold does nothing but still cancels the tap.
    DirectionRow(const QString &title, const QString &shown, std::function<void()> onTap,
                 std::function<void()> onLongPress, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
        , m_onLongPress(std::move(onLongPress))
    {
        // Tests the member, since the parameter of the same purpose has been moved from by now.
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(2);
        auto *head = new QLabel(title, this);
        head->setTextFormat(Qt::PlainText);
        head->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall(), 600));
        QPalette palette = head->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black60));
        head->setPalette(palette);
        column->addWidget(head);
        // The cut follows the window: 40 characters from a width of 400 up, in proportion below
        // it, and not under 12. A width of 320 gives 32, and a width of 100 would give 10 and is
        // raised to 12.
        const int length = displayWidth() >= 400 ? 40 : qMax(12, int(40 * displayWidth() / 400));
        // The dots come on top of the limit: a 45 character value at limit 40 is shown as 40
        // characters and three dots, while one of exactly 40 stays whole.
        auto *value = new QLabel(shown.size() > length ? shown.left(length) + u"..." : shown, this);
        value->setObjectName(QStringLiteral("directionValue"));
        value->setTextFormat(Qt::PlainText);
        // The tooltip carries the text before the cut made here. Tooltips detect rich text by
        // themselves, so the value is escaped to keep markup in it from being rendered.
        value->setToolTip(shown.toHtmlEscaped());
        value->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
        column->addWidget(value);
        // One shot per press: 600 ms after the button goes down the press counts as long, unless
        // the release has stopped the timer first.
        m_press.setSingleShot(true);
        m_press.setInterval(600);
        QObject::connect(&m_press, &QTimer::timeout, this, [this] {
            // Set before the action runs, so that the release that follows is not taken for a tap
            // as well.
            m_longPressed = true;
            if (m_onLongPress)
                m_onLongPress();
        });
    }

protected:
    // The base handler is not called: it would ignore the event, and the row has to accept the
    // press to be sent the matching release.
    void mousePressEvent(QMouseEvent *) override
    {
        m_longPressed = false;
        m_press.start();
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        // Stopping comes first, so a short tap can't turn into a long press while its action is
        // running. A release after 600 ms finds m_longPressed set and ends here.
        m_press.stop();
        if (!m_longPressed && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    std::function<void()> m_onLongPress;
    QTimer m_press;
    bool m_longPressed = false;
};

// A flat round button: the icon on a filled circle (or, with no fill, inside a thin ring), the
// hand cursor, and the tooltip above it.
class RoundIconButton final : public QAbstractButton
{
public:
    // With a fill the circle is painted in that colour; with std::nullopt it is a ring that is
    // shaded under the mouse. The tooltip doubles as the accessible name, as the button has no
    // text.
    RoundIconButton(const QString &iconPath, QRgb iconColour, std::optional<QRgb> fill,
                    const QString &tooltip, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_fill(fill)
    {
        setFixedSize(kDiameter, kDiameter);
        setCursor(Qt::PointingHandCursor);
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        // Tab reaches the button but a mouse click does not move the focus to it, so clicking does
        // not bring up the dotted focus circle of paintEvent().
        setFocusPolicy(Qt::TabFocus);
        // Rendered once for the screen scale at construction; paintEvent() divides that scale out
        // again.
        m_icon = AppPicture(iconPath, 22, 22, QColor::fromRgba(iconColour))
                     .pixmap(devicePixelRatioF());
    }
    [[nodiscard]] QSize sizeHint() const override { return {kDiameter, kDiameter}; }
    [[nodiscard]] std::optional<QRgb> fill() const { return m_fill; }

    static constexpr int kDiameter = 42;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel is taken off each side so that the 1 pixel ring, which is drawn centred on
        // the outline, stays inside the widget and is not clipped.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_fill) {
            QColor colour = QColor::fromRgba(*m_fill);
            if (isDown())
                colour = colour.darker(115);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
        } else {
            p.setPen(QPen(QColor::fromRgba(AppColors::black12), 1));
            p.setBrush(isDown() || underMouse() ? QColor(0, 0, 0, 12) : QColor(Qt::transparent));
        }
        p.drawEllipse(circle);
        if (hasFocus()) {
            p.setPen(QPen(QColor::fromRgba(AppColors::black60), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(2, 2, -2, -2));
        }
        // The pixmap's size is in device pixels. At scale 2 the 22 unit icon is 44 pixels wide,
        // dividing gives 22 again, and it is drawn at (42 - 22) / 2 = 10 from the edge.
        const QSizeF icon = QSizeF(m_icon.size()) / m_icon.devicePixelRatio();
        p.drawPixmap(QPointF((width() - icon.width()) / 2, (height() - icon.height()) / 2), m_icon);
    }
    void enterEvent(QEnterEvent *event) override
    {
        // The ring's shade depends on underMouse(), so entering asks for a repaint, and
        // leaveEvent() does the same to take the shade away.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    std::optional<QRgb> m_fill;
    QPixmap m_icon;
};

// The colours of the card's buttons: message, call, visitor insight, and without them grey.
constexpr QRgb kMessageBlue = 0xFF2F80ED;
constexpr QRgb kCallGreen = AppColors::green;
constexpr QRgb kInsightBlue = 0xFF56CCF2;

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
    return line;
}

QLabel *centred(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names are data, not markup: as plain text a name containing tags is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeExtraLarge(), 600));
    return label;
}

// The card's scrolling body with the avatar on top.
QVBoxLayout *cardBody(QWidget *body, const QString &initials, AvatarDot dot)
{
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(8);
    auto *avatar = new Avatar(initials, dot, 100, body);
    avatar->setObjectName(QStringLiteral("cardAvatar"));
    // Nothing is connected to a click on this avatar, so it gets the plain cursor.
    avatar->setCursor(Qt::ArrowCursor);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    return column;
}

QWidget *scrolled(QWidget *body)
{
    auto *area = new QScrollArea;
    // Makes the body follow the viewport's width, which the word-wrapped labels need, as sideways
    // scrolling is switched off.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area takes ownership of the body, so the body and the rows in it go when the page goes.
    area->setWidget(body);
    return area;
}

void copyToClipboard(QWidget *context, const QString &text, const QString &notice)
{
    QApplication::clipboard()->setText(text);
    QPointer<QWidget> self(context);
    // The notice waits for the event loop, so the mouse or timer handler that asked for the copy
    // finishes first. With context as receiver, the call is dropped if that widget is destroyed
    // before then.
    QTimer::singleShot(0, context, [self, notice] {
        if (self)
            SnackBarInfo(self, notice);
    });
}

void popWhenPossible(Navigator *nav)
{
    // A missing navigator or one already at its first page is left alone, which lets callers ask
    // for two pops in a row without counting the pages.
    if (nav && nav->canPop())
        nav->pop();
}

} // namespace

void openEmployeeCardPage(QWidget *context, const CallContext &call, const Employee &employee,
                          bool isMe, bool isTransferCallMode, bool isNewCallMode)
{
    // Looked up before any widget is made, so the early return leaves nothing behind without an
    // owner.
    Navigator *nav = Navigator::of(context);
    if (!nav)
        return;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("employeeCard"));
    QVBoxLayout *column = cardBody(body, employee.initials(),
                                   employee.isOnline() ? AvatarDot::online : AvatarDot::offline);
    column->addWidget(centred(employee.fio, body));

    // A copy, because the row actions outlive the reference passed in.
    const CallContext ctx = call;
    auto act = [ctx, isTransferCallMode, isNewCallMode, body](const QString &number) {
        // Taken once, before the first pop: the same navigator is needed for the second pop, when
        // the card is already on its way out.
        Navigator *navigator = Navigator::of(body);
        if (isTransferCallMode) {
            ctx.voip->add(BlindTransferVoipEvent{number});
            if (ctx.mainPage)
                SnackBarInfo(ctx.mainPage, u"Transfer to " + number);
            // The card and the transfer picker leave.
            popWhenPossible(navigator);
            // The first pop closes this card and the second the picker beneath it. The notice
            // above is shown on the main page because it has to outlast both.
            popWhenPossible(navigator);
            return;
        }
        // With 4 calls the new one goes ahead as the fifth; with 5 it is refused and the card
        // stays open. A transfer has returned above, so this limit does not apply to it.
        if (ctx.state().calls->size() >= 5) {
            SnackBarAlert(body, i18n("You have reached maximum active calls"));
            return;
        }
        ctx.voip->add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
        // The card leaves after the call is requested; when it was opened from the new call
        // picker, the picker leaves as well.
        popWhenPossible(navigator);
        if (isNewCallMode)
            popWhenPossible(navigator);
    };
    const QString ext = employee.extensionNumber;
    // On the user's own card the tap is an empty function, so the extension can be copied but not
    // dialled. What is copied is the cleared number, not the text on the row.
    auto *extRow = new DirectionRow(
        QStringLiteral("EXT. NUMBER"), ext,
        isMe ? std::function<void()>() : [act, ext] { act(ext); },
        [body, ext] {
            copyToClipboard(body, TransformerHelper::clearedPhoneNumber(ext),
                            i18n("Number copied to clipboard"));
        },
        body);
    extRow->setObjectName(QStringLiteral("extensionRow"));
    // Limited to rows whose tap places a call: on the user's own card there is no tap, and in
    // transfer mode the tap hands over a running call instead.
    if (!isMe && !isTransferCallMode)
        call.readyCallOnApproach(extRow);
    column->addWidget(extRow);
    const bool pickers = isTransferCallMode || isNewCallMode;
    // The main directions come first, then the additional ones, in one unbroken run of rows. The
    // pointers refer to the employee passed in and are used during this loop alone.
    for (const QList<EmployeeContact> *list :
         {&employee.directions.main, &employee.directions.additional})
        for (const EmployeeContact &direction : *list) {
            QString title;
            switch (direction.type) {
            case EmployeeContactType::sip: title = i18n("SIP"); break;
            case EmployeeContactType::outerSip: title = i18n("EXTERNAL SIP"); break;
            case EmployeeContactType::phone: title = i18n("PHONE"); break;
            case EmployeeContactType::unknown: title = i18n("UNKNOWN"); break;
            }
            // Copied for the row's actions, which run after the employee reference has ended. A
            // phone is prettified for display, but the tap and the copy both use this raw value.
            const QString value = direction.direction;
            const QString shown = direction.type == EmployeeContactType::phone
                                      ? TransformerHelper::prettyDirectionTransformer(value)
                                      : value;
            // In a picker every direction can be tapped, whatever its kind. Otherwise the row must
            // be of a known kind and not on the user's own card; an unknown kind in the plain
            // contact book is therefore copy only.
            const bool acts = pickers || (direction.type != EmployeeContactType::unknown && !isMe);
            column->addWidget(divider(body));
            auto *row = new DirectionRow(
                title, shown, acts ? std::function<void()>([act, value] { act(value); }) : nullptr,
                [body, value] {
                    copyToClipboard(body, value, i18n("Number copied to clipboard"));
                },
                body);
            if (acts && !isTransferCallMode)
                call.readyCallOnApproach(row);
            column->addWidget(row);
        }
    if (!employee.email.isEmpty()) {
        column->addWidget(divider(body));
        const QString email = employee.email;
        // The empty tap leaves copying as the single action. The row shows a shortened address,
        // while the clipboard gets the full one.
        column->addWidget(new DirectionRow(
            QStringLiteral("EMAIL"), StrHelper::ellipsis(getEllipsisContactLength(), email), {},
            [body, email] { copyToClipboard(body, email, i18n("Email copied to clipboard")); },
            body));
    }
    // Takes up the spare height, so the rows of a short card stay together at the top.
    column->addStretch(1);
    const QString title = isTransferCallMode ? i18n("Transfer to")
                          : isNewCallMode    ? i18n("New call")
                                             : i18n("Contact Info");
    nav->push(new SimplePage(scrolled(body), title), QStringLiteral("ContactPageView"));
}

void openClientCardPage(QWidget *context, const CallContext &call, const Client &client,
                        bool crmIntegrationExists, ContactBookBloc *bloc,
                        const ContactBookHooks &hooks)
{
    Navigator *nav = Navigator::of(context);
    if (!nav)
        return;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("clientCard"));
    QVBoxLayout *column = cardBody(body, StrHelper::getInitials(client.fullName), AvatarDot::none);
    auto *name = centred(client.fullName, body);
    name->setObjectName(QStringLiteral("clientName"));
    column->addWidget(name);
    auto *organizations = centred(client.organizations.getNames(), body);
    organizations->setObjectName(QStringLiteral("clientOrganizations"));
    column->addWidget(organizations);

    const CallContext ctx = call;
    // Unlike on the employee card, the card stays on the stack and the call view is opened over
    // it, so closing that view can lead back to the client.
    auto callNumber = [ctx, body](const QString &number) {
        if (ctx.state().calls->size() >= 5) {
            SnackBarAlert(body, i18n("You have reached maximum active calls"));
            return;
        }
        ctx.voip->add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
        ctx.pushCallView(number);
    };
    // The action row: message, call and visitor insight, spread over at most 320 pixels.
    const std::optional<QString> phone = client.hasPhone()
                                             ? std::optional(client.mainContact().value)
                                             : std::nullopt;
    auto *actionsBox = new QWidget(body);
    actionsBox->setObjectName(QStringLiteral("clientActions"));
    actionsBox->setMaximumWidth(320);
    auto *actions = new QHBoxLayout(actionsBox);
    actions->setContentsMargins(16, 8, 16, 8);
    actions->setSpacing(0);
    auto *message = new RoundIconButton(
        QStringLiteral("assets/images/popup_menu_icons/sms.svg"), AppColors::white,
        phone ? kMessageBlue : AppColors::grey,
        phone ? i18n("Send SMS") : i18n("Contact has no number"), actionsBox);
    message->setObjectName(QStringLiteral("clientMessage"));
    // Despite its name this is the googleClientId, empty if there is none. The client's own id is
    // client.id, used further down for editing and removing.
    const QString clientId = client.googleClientId.value_or(QString());
    // The button stays enabled without a phone, so that a click can explain why nothing is sent.
    // With a phone it opens the chat if the context has a handler for it, else the coming soon
    // page.
    QObject::connect(message, &QAbstractButton::clicked, body, [ctx, body, phone, clientId] {
        if (!phone) {
            SnackBarAlert(body, i18n("Contact has no number"));
            return;
        }
        if (ctx.openSmsChat)
            ctx.openSmsChat(body, *phone, clientId);
        else
            ctx.pushComingSoon(body);
    });
    auto *callButton = new RoundIconButton(
        QStringLiteral("assets/images/popup_menu_icons/call.svg"), AppColors::white,
        phone ? kCallGreen : AppColors::grey, phone ? i18n("Call") : i18n("Contact has no number"),
        actionsBox);
    callButton->setObjectName(QStringLiteral("clientCall"));
    // The same condition as in the click handler: without a phone a click places no call, so there
    // is nothing to get ready.
    if (phone)
        ctx.readyCallOnApproach(callButton);
    QObject::connect(callButton, &QAbstractButton::clicked, body, [body, phone, callNumber] {
        if (!phone) {
            SnackBarAlert(body, i18n("Contact has no number"));
            return;
        }
        callNumber(*phone);
    });
    // A present but empty id counts as no visitor. In that case no click handler is connected at
    // all, and the grey button has just its tooltip.
    const bool hasVisitor = client.googleClientId && !client.googleClientId->isEmpty();
    auto *insight = new RoundIconButton(
        QStringLiteral("assets/images/popup_menu_icons/person_clock.svg"), AppColors::white,
        hasVisitor ? kInsightBlue : AppColors::grey,
        hasVisitor ? i18n("Vantrel info") : i18n("No vantrel info"), actionsBox);
    insight->setObjectName(QStringLiteral("clientInsight"));
    if (hasVisitor) {
        VantrelInfoArgs args;
        // Two ids travel side by side: clientId is the googleClientId, which hasVisitor has shown
        // to be set, and id is the client's own number as text, left at its default when the
        // client has none.
        args.clientId = *client.googleClientId;
        if (client.hasPhone())
            args.number = client.contactDirections.phones.first().value;
        if (client.id)
            args.id = QString::number(*client.id);
        args.leadId = client.leadId;
        args.externalId = client.externalId;
        QObject::connect(insight, &QAbstractButton::clicked, body, [ctx, body, args] {
            if (Navigator *navigator = Navigator::of(body))
                navigator->push(VantrelInfoView::route(ctx.crm, args),
                                QStringLiteral("VantrelInfoView"));
        });
    }
    for (QWidget *button : {static_cast<QWidget *>(message), static_cast<QWidget *>(callButton),
                            static_cast<QWidget *>(insight)}) {
        // A stretch before each button and one after the last make four equal gaps. In a 320 wide
        // box the margins leave 288, the buttons take 3 x 42 = 126, and each gap gets about 40.
        actions->addStretch(1);
        actions->addWidget(button);
    }
    actions->addStretch(1);
    column->addWidget(actionsBox, 0, Qt::AlignHCenter);
    // Centring would shrink the box to its size hint, 3 x 42 + 2 x 16 = 158, and close the gaps.
    // The minimum holds it at 320, or at the window's width when that is smaller.
    actionsBox->setMinimumWidth(qMin(320, int(displayWidth())));

    // Captures by reference because it is called right below and not kept; the row actions built
    // inside it capture by value, as they are.
    auto addList = [&](const QList<ClientContact> &list, ClientContactType type) {
        for (const ClientContact &direction : list) {
            const QString value = direction.value;
            const QString shown = type == ClientContactType::phone
                                      ? TransformerHelper::prettyDirectionTransformer(value)
                                      : value;
            // Stays empty for e-mails and messenger links, so those rows can be copied but not
            // tapped.
            std::function<void()> tap;
            if (type == ClientContactType::phone)
                tap = [callNumber, value] { callNumber(value); };
            // A phone appears in three forms here: prettified on the row, raw when dialled, and
            // cleared on the clipboard. The other kinds use the same text throughout.
            const QString copied
                = type == ClientContactType::phone ? TransformerHelper::clearedPhoneNumber(value)
                                                   : value;
            const QString notice = type == ClientContactType::phone
                                       ? i18n("Number copied to clipboard")
                                   : type == ClientContactType::email
                                       ? i18n("Email copied to clipboard")
                                       : i18n("Link copied to clipboard");
            column->addWidget(divider(body));
            column->addWidget(new DirectionRow(
                i18n(direction.name).toUpper(), shown, tap,
                [body, copied, notice] { copyToClipboard(body, copied, notice); }, body));
        }
    };
    addList(client.contactDirections.phones, ClientContactType::phone);
    addList(client.contactDirections.emails, ClientContactType::email);
    addList(client.contactDirections.messengers, ClientContactType::messenger);
    column->addStretch(1);

    auto *page = new SimplePage(scrolled(body), i18n("Contact Info"));
    // With a CRM integration the card has no menu, so neither editing nor removing is offered from
    // it.
    if (!crmIntegrationExists) {
        auto *menuButton = new RoundIconButton(QStringLiteral("assets/images/call/more.svg"),
                                               AppColors::black60, std::nullopt, i18n("More"));
        menuButton->setObjectName(QStringLiteral("clientMenu"));
        auto *menu = new QMenu(menuButton);
        menu->setObjectName(QStringLiteral("clientMenuPopup"));
        menu->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
        const qreal ratio = menuButton->devicePixelRatioF();
        auto menuIcon = [ratio](const char *name) {
            return QIcon(AppPicture(u"assets/images/popup_menu_icons/" + QString::fromLatin1(name)
                                        + u".svg",
                                    24, 24, QColor::fromRgba(AppColors::black60))
                             .pixmap(ratio));
        };
        const std::optional<qint64> id = client.id;
        const QString number = phone.value_or(QString());
        // The card does not own the state holder, which may be destroyed while the card is still
        // open; the guarded pointer then reads as null.
        QPointer<ContactBookBloc> holder(bloc);
        auto *edit = menu->addAction(menuIcon("edit"), i18n("Edit contact"));
        edit->setObjectName(QStringLiteral("editContact"));
        const ContactBookHooks h = hooks;
        QObject::connect(edit, &QAction::triggered, body, [h, ctx, body, id, number] {
            if (h.openClientEditor)
                h.openClientEditor(body, id, number);
            else
                ctx.pushComingSoon(body);
        });
        // The removal event needs an id, so a client without one gets no such entry.
        if (id) {
            auto *remove = menu->addAction(menuIcon("delete"), i18n("Remove contact"));
            remove->setObjectName(QStringLiteral("removeContact"));
            QObject::connect(remove, &QAction::triggered, body, [ctx, body, id, holder] {
                // Asked in the window: a card over a dimmed barrier, "Yes" and "No".
                auto *card = new CoreModalCard(16);
                card->setObjectName(QStringLiteral("deleteContactDialog"));
                auto *cardColumn = new QVBoxLayout(card);
                cardColumn->setContentsMargins(24, 20, 16, 8);
                cardColumn->setSpacing(12);
                auto *question = new QLabel(i18n("Delete contact?"), card);
                question->setObjectName(QStringLiteral("deleteContactQuestion"));
                question->setTextFormat(Qt::PlainText);
                question->setWordWrap(true);
                question->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeLarge(), 600));
                cardColumn->addWidget(question);
                auto *buttons = new QHBoxLayout;
                buttons->addStretch(1);
                cardColumn->addLayout(buttons);
                // At most 300, with 40 pixels left free in a narrow window: a width of 320 gives a
                // card of 280.
                card->setFixedWidth(qMin(300, int(displayWidth()) - 40));
                // The buttons have to exist before the overlay, which takes the card they stand
                // in. Both handlers share this holder, filled once the overlay is made; it turns
                // null when the overlay is destroyed.
                auto shown = std::make_shared<QPointer<ModalOverlay>>();
                auto *no = new CancelButtonWithoutBg(i18n("No"), [shown] {
                    if (*shown)
                        (*shown)->dismiss();
                });
                no->setObjectName(QStringLiteral("deleteContactNo"));
                auto *yes = new PrimaryButtonWithoutBg(i18n("Yes"), [shown, ctx, body, id, holder] {
                    if (*shown)
                        (*shown)->dismiss();
                    // Checked at the click, since the state holder may have been closed or
                    // destroyed while the question was open.
                    if (holder && !holder->isClosed())
                        holder->add(ContactBookMiniCrmRemoveContactEvent{*id});
                    if (ctx.telephony)
                        ctx.telephony->clear();
                    // Returns to the navigator's first page, closing the card of the removed
                    // client and any page between.
                    if (Navigator *navigator = Navigator::of(body))
                        navigator->popUntil([](const QString &, int i) { return i == 0; });
                });
                yes->setObjectName(QStringLiteral("deleteContactYes"));
                buttons->addWidget(no);
                buttons->addWidget(yes);
                *shown = new ModalOverlay(body, card, ModalOverlay::Kind::Dialog);
            });
        }
        QObject::connect(menuButton, &QAbstractButton::clicked, menu, [menu, menuButton] {
            // Lines up the menu's right edge with the button's: for a menu 180 wide, x is 42 - 180
            // = -138 from the button. It is worked out at each click, since the window may have
            // moved.
            menu->popup(menuButton->mapToGlobal(QPoint(menuButton->width() - menu->sizeHint().width(),
                                                       menuButton->height())));
        });
        page->addBarAction(menuButton);
    }
    nav->push(page, QStringLiteral("ContactPageClientView"));
}
