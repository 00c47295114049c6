/*
 * Shows a form for one client's name and contact directions and turns user input into events for a
 * bloc. States come back through render, which swaps the page, rebuilds the form or just toggles
 * the save button. Typed text lives in m_drafts, matched to directions by id, and in m_nameText
 * while no name field exists, so it survives a rebuild or an error page. Each edit goes through
 * runSaveCheck, which keeps the bloc's disabled flag in step with the input. A saved state ends in
 * afterSave, which reports the client and leaves the page.
 */
#include "contact_book/client_editor_view.h"

#include "async/detach.h"
#include "helpers/check_helpers.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/pages/error_page.h"
#include "kit/pages/loading_view.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"
#include "mini_crm/mini_crm_repository.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Takes the bloc by value so that the coroutine frame owns it until close has finished; the
// destructor hands it over this way because it cannot wait itself.
QCoro::Task<> closeBloc(std::unique_ptr<ContactPageClientActionBloc> bloc)
{
    co_await bloc->close();
}

QLabel *smallLabel(const QString &text, QRgb colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall(), 600));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(palette);
    return label;
}

QString hintOf(ClientContactType type)
{
    switch (type) {
    case ClientContactType::phone: return i18n("Enter phone number");
    case ClientContactType::email: return i18n("Enter email address");
    default: return i18n("Enter messenger data");
    }
}

// An information sign: an "i" in a ring (drawn: the font need not have the glyph).
QPixmap infoIcon(int size, const QColor &colour, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, size / 10.0));
    const qreal m = size / 10.0;
    p.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // For size 16, w is 2: the dot is 2.4 wide and starts at height 4, and the stem is 2 wide and
    // runs from 6.72 down to 12.
    const qreal w = size / 8.0;
    p.drawEllipse(QRectF((size - w * 1.2) / 2, size * 0.25, w * 1.2, w * 1.2));
    p.drawRect(QRectF((size - w) / 2, size * 0.42, w, size * 0.33));
    return pixmap;
}

} // namespace

// args is read for the bloc's id and then moved into m_args, and members are initialised in
// declaration order, so m_bloc has to be declared before m_args. A template client's own id takes
// precedence over clientId.
ClientEditorView::ClientEditorView(MiniCrmRepository &repository, ClientEditorArgs args,
                                   std::function<void(const Client &)> onSaved, QWidget *parent)
    : QWidget(parent)
    , m_bloc(createBloc<ContactPageClientActionBloc>(
          args.templateClient ? args.templateClient->id : args.clientId, repository))
    , m_args(std::move(args))
    , m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("clientEditor"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    const QString title = m_args.templateClient ? i18n("Create new contact") : i18n("Edit contact");
    outer->addWidget(new SimplePage(m_body, title));
    m_bloc->bind(this, [this](const ContactPageClientActionState &s) { render(s); });
    m_bloc->add(ContactPageClientActionLoadEvent{m_args.isDisabledSaveBtn, m_args.templateClient,
                                                 m_args.contact});
}

ClientEditorView::~ClientEditorView()
{
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("ContactPageClientActionBloc:close"));
}

bool ClientEditorView::emailMatches(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?)*\.[a-zA-Z]+)"));
    return pattern.match(text).hasMatch();
}

// Returns the message to show, or an empty string when the name is acceptable, so callers test
// isEmpty. A single character is reported as short before its format is looked at.
QString ClientEditorView::nameError(const QString &text)
{
    if (text.isEmpty())
        return i18n("Can't be blank");
    if (text.size() == 1)
        return i18n("Value is too short");
    return checkContactNameIsValid(text) ? QString() : i18n("Invalid format");
}

QString ClientEditorView::directionError(ClientContactType type, const QString &text)
{
    if (text.isEmpty())
        return i18n("Can't be blank");
    if (text.size() < 10)
        return i18n("Value is too short");
    bool valid = false;
    switch (type) {
    case ClientContactType::phone: valid = checkNumberIsValid(text); break;
    case ClientContactType::email: valid = emailMatches(text); break;
    default: valid = checkStringIsValid(text); break;
    }
    return valid ? QString() : i18n("Invalid format");
}

// Starts from isDisabled and can only raise it: passing true always yields true, while passing
// false yields the outcome of the checks. A name under two characters, an empty list of drafts, a
// draft with an error or an empty draft each disable saving. With a valid name and one filled
// phone draft without an error, false stays false.
bool ClientEditorView::isSavedBtnDisabled(bool isDisabled) const
{
    bool result = isDisabled;
    const QString name = m_name ? m_name->text() : QString();
    if (name.size() < 2 || m_drafts.isEmpty() || !checkContactNameIsValid(name))
        return true;
    for (const TextFieldData &draft : m_drafts) {
        // hasError is refreshed by editing, so the pattern is also run here for emails to cover a
        // loaded address that was not touched.
        if (draft.hasError || draft.text->isEmpty())
            result = true;
        else if (!result && draft.type == ClientContactType::email && !emailMatches(*draft.text))
            result = true;
    }
    return result;
}

// Sends an event only when the result differs from the flag in the current state. The new state
// then comes back to render, which finds the client unchanged and merely sets the button, so
// typing does not rebuild the form. Outside the loaded state nothing is sent.
void ClientEditorView::runSaveCheck(bool isDisabled)
{
    const bool result = isSavedBtnDisabled(isDisabled);
    const auto *loaded = std::get_if<ContactPageClientActionLoadedState>(&m_bloc->state());
    if (loaded && loaded->isDisabledSaveBtn != result)
        m_bloc->add(ContactPageClientActionDisabledSaveBtnEvent{result});
}

void ClientEditorView::render(const ContactPageClientActionState &state)
{
    // The previous state is kept to tell a repeated state from a new one, so that an alert is not
    // shown twice for it.
    const std::optional<ContactPageClientActionState> before = std::exchange(m_built, state);
    // The old page is hidden now and deleted later, in case render was reached from a signal of
    // one of its own widgets, such as the reload button. forgetForm runs first, while the name
    // field can still be read.
    auto show = [this](QWidget *page) {
        forgetForm();
        if (m_page) {
            m_page->hide();
            m_page->deleteLater();
        }
        m_page = page;
        m_body->layout()->addWidget(page);
    };
    if (std::holds_alternative<ContactPageClientActionLoadingState>(state)) {
        show(new LoadingView);
        return;
    }
    if (const auto *loaded = std::get_if<ContactPageClientActionLoadedState>(&state)) {
        // Only the save button changed: the form (and the field being typed in) stays.
        if (m_formClient && *m_formClient == loaded->client && m_save)
            m_save->setEnabled(!loaded->isDisabledSaveBtn);
        else
            buildForm(*loaded);
        if (m_args.contact && loaded->isSnackBarAlert && !(before && *before == state)) {
            QPointer<ClientEditorView> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    SnackBarAlert(self, i18n("You can add up to 5 numbers to the contact"));
            });
        }
        return;
    }
    if (const auto *saved = std::get_if<ContactPageClientActionSavedState>(&state)) {
        show(new LoadingView);
        afterSave(saved->client);
        return;
    }
    const auto &error = std::get<ContactPageClientActionErrorState>(state);
    show(new ErrorPage(
        i18n("An error occurred while retrieving data. Please reload your data using the button "
             "below."),
        [this] { m_bloc->add(ContactPageClientActionLoadEvent{true, std::nullopt, std::nullopt}); }));
    if (before && *before == state)
        return;
    QPointer<ClientEditorView> self(this);
    const QString message = error.message;
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            SnackBarAlert(self, message);
    });
}

// Drops the pointers to the form's widgets without deleting them, since the page owns them. The
// typed name is saved first for a later form; m_drafts must be left alone, because it holds the
// typed directions.
void ClientEditorView::forgetForm()
{
    m_formClient.reset();
    m_save = nullptr;
    if (m_name)
        m_nameText = m_name->text();
    m_name = nullptr;
    m_nameError = nullptr;
    m_fields.clear();
}

void ClientEditorView::buildForm(const ContactPageClientActionLoadedState &state)
{
    // The form shown (when there is one) is rebuilt in place; its fields move into the new one.
    auto *area = qobject_cast<QScrollArea *>(m_page.data());
    // m_formClient is set only while a form is on screen, so after a loading or error page this is
    // false and a new scroll area is made.
    const bool rebuild = area && m_formClient;
    if (!rebuild) {
        forgetForm();
        area = new QScrollArea;
        area->setObjectName(QStringLiteral("clientEditorForm"));
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // Scroll position, focus and cursor are read before any field is reparented, because moving a
    // widget to another parent hides it and takes its focus away.
    const int scrolled = area->verticalScrollBar()->value();
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !area->isAncestorOf(focused))
        focused = nullptr;
    const int cursor = qobject_cast<QLineEdit *>(focused.data())
                           ? qobject_cast<QLineEdit *>(focused.data())->cursorPosition()
                           : -1;
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(6);

    // The name: made from the first loaded client, never replaced by a later load.
    if (!m_nameMade) {
        m_nameText = state.client.fullName;
        m_nameMade = true;
    }
    column->addWidget(smallLabel(i18n("Full name").toUpper(), AppColors::black60, form));
    if (m_name && m_nameError) {
        m_name->setParent(form);
        m_nameError->setParent(form);
        // Changing the parent hides a widget, so visibility is restored from the text: an empty
        // message stays hidden.
        m_nameError->setVisible(!m_nameError->text().isEmpty());
    } else {
        m_name = new QLineEdit(m_nameText, form);
        m_name->setObjectName(QStringLiteral("fullName"));
        m_name->setPlaceholderText(i18n("Enter name"));
        m_name->setMaxLength(50);
        QLabel *nameLabel = smallLabel(QString(), AppColors::cancelTextRed, form);
        nameLabel->setObjectName(QStringLiteral("fullNameError"));
        nameLabel->hide();
        m_nameError = nameLabel;
        connect(m_name, &QLineEdit::textEdited, this, [this, nameLabel](const QString &text) {
            const QString error = nameError(text);
            nameLabel->setText(error);
            nameLabel->setVisible(!error.isEmpty());
            runSaveCheck();
        });
    }
    column->addWidget(m_name);
    column->addWidget(m_nameError);

    // Drafts of directions that are gone from the client (deleted) go too.
    QList<TextFieldData> kept;
    // The old map is emptied into a local one, and only fields whose direction is still in the
    // client are put back. Those of a deleted direction stay behind as children of the old form.
    QHash<qint64, DirectionField> fields = std::exchange(m_fields, {});
    for (const ClientContactType type :
         {ClientContactType::phone, ClientContactType::email, ClientContactType::messenger}) {
        column->addSpacing(6);
        const QList<ClientContact> &list = state.client.contactDirections.listOf(type);
        for (const ClientContact &direction : list) {
            if (const DirectionField shown = fields.take(direction.id); shown.field && shown.error)
                m_fields.insert(direction.id, shown);
            // Adds a draft when the direction has none, so the loop below finds one for each
            // direction. Kept drafts follow the form's order: phones, emails, then messengers.
            addDirectionField(column, direction);
            for (const TextFieldData &d : std::as_const(m_drafts))
                if (d.id == direction.id)
                    kept << d;
        }
        addRow(column, type, int(list.size()));
        if (type != ClientContactType::messenger) {
            auto *line = new QFrame(form);
            line->setFrameShape(QFrame::HLine);
            column->addWidget(line);
        }
    }
    m_drafts = kept;
    m_save = new QPushButton(i18n("Save contact"), form);
    m_save->setObjectName(QStringLiteral("saveContact"));
    m_save->setEnabled(!state.isDisabledSaveBtn);
    m_save->setMinimumHeight(40);
    connect(m_save, &QPushButton::clicked, this, [this] {
        const auto *loaded = std::get_if<ContactPageClientActionLoadedState>(&m_bloc->state());
        QList<std::optional<TextFieldData>> drafts;
        for (const TextFieldData &d : std::as_const(m_drafts))
            drafts << d;
        m_bloc->add(ContactPageClientActionSaveEvent{
            drafts, loaded ? loaded->client.id : std::nullopt, m_name->text()});
    });
    column->addSpacing(8);
    column->addWidget(m_save);
    column->addStretch(1);

    if (rebuild) {
        // The fields of deleted directions go with the old form.
        if (QWidget *old = area->takeWidget())
            old->deleteLater();
        // takeWidget above released the old form first; setWidget would otherwise delete it at
        // once, possibly while one of its buttons is still emitting the signal that led here.
        area->setWidget(form);
        area->verticalScrollBar()->setValue(scrolled);
        if (focused) {
            focused->setFocus();
            if (auto *edit = qobject_cast<QLineEdit *>(focused.data()); edit && cursor >= 0)
                edit->setCursorPosition(cursor);
        }
        m_formClient = state.client;
        return;
    }
    area->setWidget(form);
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = area;
    m_formClient = state.client;
    m_body->layout()->addWidget(area);
}

void ClientEditorView::addDirectionField(QVBoxLayout *column, const ClientContact &direction)
{
    QWidget *form = column->parentWidget();
    // A draft from an earlier form is reused, so its text wins over the one in direction.
    auto found = std::find_if(m_drafts.begin(), m_drafts.end(),
                              [&](const TextFieldData &d) { return d.id == direction.id; });
    if (found == m_drafts.end()) {
        m_drafts << TextFieldData::fromContact(direction);
        found = std::prev(m_drafts.end());
    }
    // The string is shared: copies of the draft made by buildForm or the save handler point to the
    // text that the edit handler writes.
    const std::shared_ptr<QString> text = found->text;
    const qint64 id = direction.id;
    const ClientContactType type = direction.type;
    column->addWidget(smallLabel(i18n(direction.name).toUpper(), AppColors::black60, form));
    auto *row = new QHBoxLayout;
    QLineEdit *field = nullptr;
    QLabel *error = nullptr;
    const bool kept = m_fields.contains(id);
    // A kept field still has its textEdited connection, so connecting it again would run the
    // checks twice.
    if (kept) {
        field = m_fields[id].field;
        error = m_fields[id].error;
        field->setParent(form);
        error->setParent(form);
        error->setVisible(!error->text().isEmpty());
    } else {
        field = new QLineEdit(*text, form);
        field->setObjectName(u"direction_" + QString::number(id));
        field->setPlaceholderText(hintOf(type));
        field->setMaxLength(50);
        error = smallLabel(QString(), AppColors::cancelTextRed, form);
        error->setObjectName(u"directionError_" + QString::number(id));
        error->hide();
        m_fields.insert(id, DirectionField{field, error});
        connect(field, &QLineEdit::textEdited, this, [this, id, type, text, error](const QString &t) {
            *text = t;
            const QString message = directionError(type, t);
            // m_drafts is searched by id at each edit because buildForm replaces the list, so a
            // reference taken earlier would dangle.
            for (TextFieldData &d : m_drafts)
                if (d.id == id)
                    d.hasError = !message.isEmpty();
            error->setText(message);
            error->setVisible(!message.isEmpty());
            runSaveCheck();
        });
    }
    row->addWidget(field, 1);
    // The field's menu: three dots holding "Delete".
    auto *menuButton = new QToolButton(form);
    menuButton->setObjectName(u"directionMenu_" + QString::number(id));
    menuButton->setAutoRaise(true);
    menuButton->setCursor(Qt::PointingHandCursor);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setIcon(QIcon(AppPicture(QStringLiteral("assets/images/call/more.svg"), 24, 24,
                                         QColor::fromRgba(AppColors::black60))
                                  .pixmap(devicePixelRatioF())));
    menuButton->setIconSize(QSize(24, 24));
    menuButton->setToolTip(i18n("More"));
    menuButton->setAccessibleName(i18n("More"));
    menuButton->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; padding: 4px; }"
        " QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(menuButton);
    menu->setObjectName(u"directionMenuPopup_" + QString::number(id));
    menu->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
    QAction *remove = menu->addAction(
        QIcon(AppPicture(QStringLiteral("assets/images/popup_menu_icons/delete.svg"), 24, 24,
                         QColor::fromRgba(AppColors::black60))
                  .pixmap(devicePixelRatioF())),
        i18n("Delete"));
    remove->setObjectName(u"delete_" + QString::number(id));
    menuButton->setMenu(menu);
    row->addWidget(menuButton);
    column->addLayout(row);
    column->addWidget(error);
    // Queued: the field goes with the rebuilt form while its menu is still closing.
    connect(remove, &QAction::triggered, this, [this, id, type] {
        // The draft goes first so that the save check sees the remaining ones: removing the sole
        // draft leaves the list empty and disables saving.
        m_drafts.removeIf([id](const TextFieldData &d) { return d.id == id; });
        m_bloc->add(ContactPageClientActionRemoveDirectionEvent{id, type});
        runSaveCheck();
    }, Qt::QueuedConnection);
    // Focuses a field just created for a new, empty direction. The delay lets buildForm place the
    // form and restore the old focus first; with field as the context, the call is dropped if the
    // field is gone.
    if (!kept && direction.isNew && text->isEmpty())
        QTimer::singleShot(0, field, [this, field] {
            field->setFocus();
            if (auto *area = qobject_cast<QScrollArea *>(m_page.data()))
                area->ensureWidgetVisible(field);
        });
}

// Ends a group with either a button or, at the limit, a note in its place. The notes spell the
// number 5 out, apart from kClientDirectionsLimit, so both have to change together.
void ClientEditorView::addRow(QVBoxLayout *column, ClientContactType type, int count)
{
    QWidget *form = column->parentWidget();
    if (count >= kClientDirectionsLimit) {
        const QString sentence = type == ClientContactType::phone
                                     ? i18n("You can add up to 5 numbers to the contact")
                                 : type == ClientContactType::email
                                     ? i18n("You can add up to 5 emails to the contact")
                                     : i18n("You can add up to 5 messenger links to the contact");
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *icon = new QLabel(form);
        icon->setPixmap(infoIcon(16, QColor::fromRgba(AppColors::black60), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *info = smallLabel(sentence, AppColors::black60, form);
        info->setObjectName(u"limit_" + clientContactTypeName(type));
        line->addWidget(info, 1);
        column->addLayout(line);
        return;
    }
    const QString text = type == ClientContactType::phone   ? i18n("Add new number")
                         : type == ClientContactType::email ? i18n("Add new email")
                                                            : i18n("Add new messenger");
    auto *add = new QPushButton(u"+ " + text, form);
    add->setObjectName(u"add_" + clientContactTypeName(type));
    add->setFlat(true);
    add->setStyleSheet(QStringLiteral("text-align: left; color: #4BAE50; font-weight: 600;"));
    connect(add, &QPushButton::clicked, this, [this, type] {
        const ClientContact contact = ClientContact::makeNew(type);
        // The draft is stored before the event is sent, so the form built for the new state finds
        // it by id.
        m_drafts << TextFieldData::fromContact(contact);
        m_bloc->add(ContactPageClientActionAddNewDirectionEvent{contact});
        // Passing true forces the save button off until a later check clears it.
        runSaveCheck(true);
    });
    column->addWidget(add, 0, Qt::AlignLeft);
}

// m_left makes this run once, so a repeated saved state neither reports the client again nor pops
// further pages. m_onSaved must not destroy the view, because members are read after it returns.
void ClientEditorView::afterSave(const Client &client)
{
    if (m_left)
        return;
    m_left = true;
    if (m_onSaved)
        m_onSaved(client);
    QPointer<ClientEditorView> self(this);
    const bool leaveOpener = m_args.leaveOpener;
    // Delayed until render has returned, since popping may destroy this view.
    QTimer::singleShot(0, this, [self, leaveOpener] {
        if (!self)
            return;
        // The navigator is looked up before the first pop because self may be gone afterwards;
        // leaveOpener is captured by value for the same reason. With a first route, a contact page
        // and the editor, both upper pages are popped; with the editor directly on the first
        // route, just the editor goes.
        QPointer<Navigator> nav = Navigator::of(self);
        if (nav && nav->canPop())
            nav->pop();
        // The page the editor was opened from, unless that is the first route.
        if (leaveOpener && nav && nav->canPop())
            nav->pop();
    });
}
