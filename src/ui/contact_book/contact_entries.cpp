/*
 * Opens the client editor for a phone number that comes from another page, such as a call. A known
 * client goes straight to the editor; otherwise a bottom sheet built here leads to a new client or
 * to a pick from the client list, and the editor is pushed over that sheet. The number travels as
 * a contact made by workPhone, and the saved client comes back through an onSaved callback, which
 * for a call ends in savedForCall. These callbacks run after the opening function has returned, so
 * they hold copies of what they need.
 */
#include "contact_book/contact_entries.h"

#include "call/bottom_sheet.h"
#include "contact_book/client_editor_view.h"
#include "contact_book/contact_book_repository.h"
#include "contact_book/contact_book_view.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"
#include "telephony/telephony_data_store_repository.h"
#include "user_repository/user_repository.h"
#include "voip/voip_bloc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // The style sheet gives the line its colour: black at alpha 30 of 255, about 12 %.
    line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
    return line;
}

QLabel *sheetTitle(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeLarge(), 600));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::black75));
    title->setPalette(palette);
    return title;
}

QIcon picture(const QString &path, int size, QRgb colour, qreal ratio)
{
    return QIcon(AppPicture(path, size, size, QColor::fromRgba(colour)).pixmap(ratio));
}

// The client list of a picker sheet: a client chosen opens the editor adding number to it.
ContactBookView *clientPicker(QWidget *parent, const ContactEntryDeps &deps, const QString &number,
                              std::function<void(const Client &)> onSaved)
{
    ContactBookHooks hooks;
    ContactBookRepository *book = deps.book;
    // Captures the book pointer, the number and the callback by value: deps is a reference that
    // may be gone by the time a client is chosen.
    hooks.addToClient = [book, number, onSaved](QWidget *context, const Client &client) {
        Navigator *nav = Navigator::of(context);
        if (!nav || !client.id)
            return;
        ClientEditorArgs args;
        args.clientId = client.id;
        args.contact = workPhone(number);
        args.leaveOpener = true;
        nav->push(new ClientEditorView(*book, args, onSaved));
    };
    // users and book are dereferenced here without a check, so a caller must have tested both for
    // null, as the two open functions do before they build a sheet.
    auto *view = new ContactBookView(*deps.users, *deps.book, deps.call,
                                     ContactBookMode::selectClient, hooks, parent);
    view->setObjectName(QStringLiteral("clientPicker"));
    return view;
}

// The caller data of the call's number after its client was saved: the screen shows the client's
// name and offers to edit it instead of creating one.
void savedForCall(const CallContext &call, const QString &number, const Client &client)
{
    if (number.isEmpty())
        return;
    // A closed bloc gets no event. The bloc is given the cleared form of the number, while the
    // telephony store below is read and written under the number as it was passed.
    if (call.voip && !call.voip->isClosed())
        call.voip->add(SetClientNameToCallVoIPEvent{TransformerHelper::clearedPhoneNumber(number),
                                                    client.fullName});
    if (!call.telephony)
        return;
    // Works on a copy of the record and replaces three fields, so whatever else is kept for the
    // number survives the write.
    TelephonyData data = *call.telephony->getTelephonyData(number);
    data.name = client.fullName;
    data.crmContactId = client.id;
    data.organizations = client.organizations.getNames();
    call.telephony->setTelephonyData(number, data);
}

} // namespace

ClientContact workPhone(const QString &number)
{
    ClientContact contact = ClientContact::makeNew(ClientContactType::phone, number);
    contact.name = QStringLiteral("work");
    return contact;
}

void openAddToExistingSheet(QWidget *context, const ContactEntryDeps &deps, const QString &number,
                            std::function<void(const Client &)> onSaved)
{
    Navigator *nav = Navigator::of(context);
    if (!nav || !deps.users || !deps.book)
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("addToExistingSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = sheetTitle(i18n("Select contact"), content);
    title->setContentsMargins(16, 0, 16, 10);
    column->addWidget(title);
    column->addWidget(divider(content));
    column->addWidget(clientPicker(content, deps, number, std::move(onSaved)), 1);
    // Cuts the modal height to whole pixels, then adds 50: 600 gives 650. Being fixed, the height
    // does not follow the length of the client list.
    content->setFixedHeight(int(getModalHeight()) + 50);
    BottomSheet::open(nav, content, 550);
}

void openCallerContactEntry(QWidget *context, const ContactEntryDeps &deps, const QString &number,
                            std::optional<qint64> contactId)
{
    Navigator *nav = Navigator::of(context);
    if (!nav || !deps.users || !deps.book)
        return;
    // Copied because the callbacks below run after this function has returned, when deps may no
    // longer exist.
    const CallContext call = deps.call;
    // A known client needs no sheet: the editor is opened by id, the number is not handed to it as
    // a contact, and leaveOpener is left alone as there is no sheet to take along.
    if (contactId) {
        ClientEditorArgs args;
        args.clientId = contactId;
        nav->push(new ClientEditorView(*deps.book, args, [call, number](const Client &client) {
            savedForCall(call, number, client);
        }));
        return;
    }
    auto onSaved = [call, number](const Client &client) { savedForCall(call, number, client); };

    // The sheet: "Select action" with the two entries, or, after "Add to existing", a back arrow
    // and "Select contact" over the client list.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("createContactSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 16, 10);
    header->setSpacing(8);
    auto *back = new QToolButton(content);
    back->setObjectName(QStringLiteral("sheetBack"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(picture(QStringLiteral("assets/images/kit/arrow_back.svg"), 24, 0xFF000000,
                          content->devicePixelRatioF()));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(i18n("Back"));
    back->hide();
    header->addWidget(back);
    auto *title = sheetTitle(i18n("Select action"), content);
    title->setContentsMargins(8, 0, 0, 0);
    header->addWidget(title, 1);
    column->addLayout(header);
    column->addWidget(divider(content));

    auto *actions = new QWidget(content);
    actions->setObjectName(QStringLiteral("createContactActions"));
    auto *actionsColumn = new QVBoxLayout(actions);
    actionsColumn->setContentsMargins(0, 0, 0, 0);
    actionsColumn->setSpacing(0);
    // Builds one line of the action page and puts it, with a divider, into actionsColumn.
    // Capturing by reference works because entry is called only while this function runs, unlike
    // the click handlers below, which capture by value.
    auto entry = [&](const QString &icon, const QString &text, const QString &name) {
        auto *button = new QToolButton(actions);
        button->setObjectName(name);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(52);
        button->setIcon(picture(u"assets/images/popup_menu_icons/" + icon + u".svg", 28,
                                0x99000000, content->devicePixelRatioF()));
        button->setIconSize(QSize(28, 28));
        button->setText(text);
        button->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
        button->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; background: transparent; padding: 0 16px;"
            " text-align: left; color: rgba(0,0,0,191); }"
            " QToolButton:hover { background: rgba(0,0,0,10); }"));
        actionsColumn->addWidget(button);
        actionsColumn->addWidget(divider(actions));
        return button;
    };
    QToolButton *create
        = entry(QStringLiteral("add_contact"), i18n("Create new contact"), QStringLiteral("createNewContact"));
    QToolButton *addTo
        = entry(QStringLiteral("add_to_contact"), i18n("Add to existing"), QStringLiteral("addToExisting"));
    actionsColumn->addStretch(1);
    column->addWidget(actions, 1);
    content->setFixedHeight(int(getModalHeight()) + 50);

    // The client list lives while it is shown: choosing "Add to existing" again loads it anew.
    auto picker = std::make_shared<QPointer<QWidget>>();
    // Both handlers must see the same list, so they share one QPointer through a shared_ptr;
    // separate copies would drift apart once one handler assigned its own. The QPointer turns null
    // by itself if the list is destroyed along with the sheet.
    QObject::connect(addTo, &QToolButton::clicked, content,
                     [content, column, actions, back, title, picker, deps, number, onSaved] {
                         // Hiding the actions frees their stretch in the column, and the list
                         // added below takes that room.
                         actions->hide();
                         back->show();
                         title->setText(i18n("Select contact"));
                         *picker = clientPicker(content, deps, number, onSaved);
                         column->addWidget(picker->data(), 1);
                     });
    QObject::connect(back, &QToolButton::clicked, content, [actions, back, title, picker] {
        // deleteLater leaves the list alive until control returns to the event loop; clearing the
        // pointer at once lets a new list be made without touching the old one.
        if (*picker)
            picker->data()->deleteLater();
        *picker = nullptr;
        back->hide();
        title->setText(i18n("Select action"));
        actions->show();
    });
    // Read once when the sheet opens, not at the click. Without a user the project id is 0.
    const std::optional<User> user = deps.users->getUser();
    const qint64 projectId = user ? user->id : 0;
    ContactBookRepository *book = deps.book;
    // A number of fewer than 6 characters gets an empty id without asking the call context: "1234"
    // gives an empty string, "123456" has its clientId looked up. Signs count as characters too,
    // so "+12345" also reaches six.
    QObject::connect(create, &QToolButton::clicked, content,
                     [content, call, book, number, projectId, onSaved] {
                         Navigator *navigator = Navigator::of(content);
                         if (!navigator)
                             return;
                         // A short number (an extension) is no visitor of the site.
                         const QString googleClientId
                             = number.size() < 6 ? QString() : call.data(number).clientId;
                         ClientEditorArgs args;
                         args.templateClient = Client::newClientFromTemplate(
                             workPhone(number), QString(), googleClientId, projectId);
                         args.isDisabledSaveBtn = true;
                         // The sheet stays under the editor and leaves with it.
                         args.leaveOpener = true;
                         navigator->push(new ClientEditorView(*book, args, onSaved));
                     });
    BottomSheet::open(nav, content, 550);
}
