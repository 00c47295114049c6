#include "contact_book/contact_book_cards.h"

#include "contact_book/contact_book_bloc.h"
#include "contact_book/contact_book_widgets.h"
#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"
#include "telephony/telephony_data_store_repository.h"
#include "voip/voip_bloc.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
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
    DirectionRow(const QString &title, const QString &shown, std::function<void()> onTap,
                 std::function<void()> onLongPress, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
        , m_onLongPress(std::move(onLongPress))
    {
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
        const int length = displayWidth() >= 400 ? 40 : qMax(12, int(40 * displayWidth() / 400));
        auto *value = new QLabel(shown.size() > length ? shown.left(length) + u"..." : shown, this);
        value->setObjectName(QStringLiteral("directionValue"));
        value->setTextFormat(Qt::PlainText);
        value->setToolTip(shown.toHtmlEscaped());
        value->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
        column->addWidget(value);
        m_press.setSingleShot(true);
        m_press.setInterval(600);
        QObject::connect(&m_press, &QTimer::timeout, this, [this] {
            m_longPressed = true;
            if (m_onLongPress)
                m_onLongPress();
        });
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        m_longPressed = false;
        m_press.start();
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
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
    avatar->setCursor(Qt::ArrowCursor);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    return column;
}

QWidget *scrolled(QWidget *body)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(body);
    return area;
}

void copyToClipboard(QWidget *context, const QString &text, const QString &notice)
{
    QApplication::clipboard()->setText(text);
    QPointer<QWidget> self(context);
    QTimer::singleShot(0, context, [self, notice] {
        if (self)
            SnackBarInfo(self, notice);
    });
}

void popWhenPossible(Navigator *nav)
{
    if (nav && nav->canPop())
        nav->pop();
}

} // namespace

void openEmployeeCardPage(QWidget *context, const CallContext &call, const Employee &employee,
                          bool isMe, bool isTransferCallMode, bool isNewCallMode)
{
    Navigator *nav = Navigator::of(context);
    if (!nav)
        return;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("employeeCard"));
    QVBoxLayout *column = cardBody(body, employee.initials(),
                                   employee.isOnline() ? AvatarDot::online : AvatarDot::offline);
    column->addWidget(centred(employee.fio, body));

    const CallContext ctx = call;
    auto act = [ctx, isTransferCallMode, isNewCallMode, body](const QString &number) {
        Navigator *navigator = Navigator::of(body);
        if (isTransferCallMode) {
            ctx.voip->add(BlindTransferVoipEvent{number});
            if (ctx.mainPage)
                SnackBarInfo(ctx.mainPage, u"Transfer to " + number);
            // The card and the transfer picker leave.
            popWhenPossible(navigator);
            popWhenPossible(navigator);
            return;
        }
        if (ctx.state().calls->size() >= 5) {
            SnackBarAlert(body, i18n("You have reached maximum active calls"));
            return;
        }
        ctx.voip->add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
        popWhenPossible(navigator);
        if (isNewCallMode)
            popWhenPossible(navigator);
    };
    const QString ext = employee.extensionNumber;
    auto *extRow = new DirectionRow(
        QStringLiteral("EXT. NUMBER"), ext,
        isMe ? std::function<void()>() : [act, ext] { act(ext); },
        [body, ext] {
            copyToClipboard(body, TransformerHelper::clearedPhoneNumber(ext),
                            i18n("Number copied to clipboard"));
        },
        body);
    extRow->setObjectName(QStringLiteral("extensionRow"));
    column->addWidget(extRow);
    const bool pickers = isTransferCallMode || isNewCallMode;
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
            const QString value = direction.direction;
            const QString shown = direction.type == EmployeeContactType::phone
                                      ? TransformerHelper::prettyDirectionTransformer(value)
                                      : value;
            const bool acts = pickers || (direction.type != EmployeeContactType::unknown && !isMe);
            column->addWidget(divider(body));
            column->addWidget(new DirectionRow(
                title, shown, acts ? std::function<void()>([act, value] { act(value); }) : nullptr,
                [body, value] {
                    copyToClipboard(body, value, i18n("Number copied to clipboard"));
                },
                body));
        }
    if (!employee.email.isEmpty()) {
        column->addWidget(divider(body));
        const QString email = employee.email;
        column->addWidget(new DirectionRow(
            QStringLiteral("EMAIL"), StrHelper::ellipsis(getEllipsisContactLength(), email), {},
            [body, email] { copyToClipboard(body, email, i18n("Email copied to clipboard")); },
            body));
    }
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
    auto callNumber = [ctx, body](const QString &number) {
        if (ctx.state().calls->size() >= 5) {
            SnackBarAlert(body, i18n("You have reached maximum active calls"));
            return;
        }
        ctx.voip->add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
        ctx.pushCallView(number);
    };
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(16, 0, 16, 0);
    auto *callButton = new QPushButton(client.hasPhone() ? i18n("Call")
                                                         : i18n("Contact has no number"),
                                       body);
    callButton->setObjectName(QStringLiteral("clientCall"));
    callButton->setEnabled(true);
    const std::optional<QString> phone = client.hasPhone()
                                             ? std::optional(client.mainContact().value)
                                             : std::nullopt;
    QObject::connect(callButton, &QPushButton::clicked, body, [body, phone, callNumber] {
        if (!phone) {
            SnackBarAlert(body, i18n("Contact has no number"));
            return;
        }
        callNumber(*phone);
    });
    actions->addWidget(callButton, 0, Qt::AlignHCenter);
    column->addLayout(actions);

    auto addList = [&](const QList<ClientContact> &list, ClientContactType type) {
        for (const ClientContact &direction : list) {
            const QString value = direction.value;
            const QString shown = type == ClientContactType::phone
                                      ? TransformerHelper::prettyDirectionTransformer(value)
                                      : value;
            std::function<void()> tap;
            if (type == ClientContactType::phone)
                tap = [callNumber, value] { callNumber(value); };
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
    if (!crmIntegrationExists) {
        auto *menuButton = new QToolButton(body);
        menuButton->setObjectName(QStringLiteral("clientMenu"));
        menuButton->setText(QStringLiteral("⋯"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(menuButton);
        const std::optional<qint64> id = client.id;
        const QString number = phone.value_or(QString());
        QPointer<ContactBookBloc> holder(bloc);
        auto *edit = menu->addAction(i18n("Edit contact"));
        edit->setObjectName(QStringLiteral("editContact"));
        const ContactBookHooks h = hooks;
        QObject::connect(edit, &QAction::triggered, body, [h, ctx, body, id, number] {
            if (h.openClientEditor)
                h.openClientEditor(body, id, number);
            else
                ctx.pushComingSoon(body);
        });
        if (id) {
            auto *remove = menu->addAction(i18n("Remove contact"));
            remove->setObjectName(QStringLiteral("removeContact"));
            QObject::connect(remove, &QAction::triggered, body, [ctx, body, id, holder] {
                QMessageBox question(QMessageBox::NoIcon, i18n("Delete contact?"), QString(),
                                     QMessageBox::NoButton, body);
                question.setObjectName(QStringLiteral("deleteContactDialog"));
                QPushButton *yes = question.addButton(i18n("Yes"), QMessageBox::YesRole);
                question.addButton(i18n("No"), QMessageBox::NoRole);
                question.exec();
                if (question.clickedButton() != yes)
                    return;
                if (holder && !holder->isClosed())
                    holder->add(ContactBookMiniCrmRemoveContactEvent{*id});
                if (ctx.telephony)
                    ctx.telephony->clear();
                if (Navigator *navigator = Navigator::of(body))
                    navigator->popUntil([](const QString &, int i) { return i == 0; });
            });
        }
        menuButton->setMenu(menu);
        column->insertWidget(0, menuButton, 0, Qt::AlignRight);
    }
    nav->push(page, QStringLiteral("ContactPageClientView"));
}
