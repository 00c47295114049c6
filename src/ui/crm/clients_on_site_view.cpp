/*
 * Shows the visitors currently on a site as a scrolling list whose rows offer a call button and a
 * panel of further actions. The view owns its state holder: the constructor binds render to it and
 * then asks for a load, and each new state replaces the single page on display with a loading,
 * error, empty or list page. Rows report clicks through toggled, and the view uses that with
 * m_openRow to keep one panel open at a time. Rebuilding the list forgets which row was open.
 */
#include "crm/clients_on_site_view.h"

#include "async/detach.h"
#include "buttons/tile/tile_buttons.h"
#include "helpers/check_helpers.h"
#include "helpers/str_helper.h"
#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/list/dummy_icon.h"
#include "kit/list/list_separator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/pages/empty_page.h"
#include "kit/pages/error_page.h"
#include "kit/pages/loading_view.h"
#include "kit/pages/scroll_bar_widget.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Takes the bloc by value so that the coroutine owns it until close() has finished, then destroys
// it. A reference would be left dangling by the view's destructor.
QCoro::Task<> closeBloc(std::unique_ptr<ClientsOnSiteBloc> bloc)
{
    co_await bloc->close();
}

QLabel *plain(const QString &text, double size, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Stops QLabel from guessing the format, so a title that contains markup is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(QStringLiteral("Open Sans"), size, weight));
    label->setStyleSheet(QStringLiteral("color: rgba(0,0,0,191);"));
    return label;
}

} // namespace

ClientOnSiteRow::ClientOnSiteRow(std::shared_ptr<const ClientOnSite> client, const User &user,
                                 const CallContext &context, const MenuTileActions &actions,
                                 QWidget *parent)
    : QWidget(parent)
    , m_client(std::move(client))
{
    setObjectName(QStringLiteral("clientOnSiteRow"));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // Read through m_client, as the client parameter was moved from in the initialiser list and is
    // now null. The caller has to pass a non-null client.
    const QString cleaned = m_client->getClearedPhoneNumber();
    // A number without a digit has no avatar of its own.
    QWidget *avatar = nullptr;
    if (cleaned.isEmpty()) {
        avatar = new DummyIcon(this);
    } else {
        auto *picture = new QLabel(this);
        // The last digit picks the picture: a number ending in 7 loads user_7.svg.
        picture->setPixmap(AppPicture(u"assets/images/user/user_" + cleaned.right(1) + u".svg", 56, 56)
                               .pixmap(devicePixelRatioF()));
        avatar = picture;
    }
    avatar->setObjectName(QStringLiteral("clientAvatar"));
    avatar->setFixedSize(56, 56);
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *title = plain(m_client->getClientTitle(), getFontSizeMedium(), 600, this);
    title->setObjectName(QStringLiteral("clientTitle"));
    text->addWidget(title);
    auto *linkRow = new QHBoxLayout;
    linkRow->setSpacing(4);
    auto *linkIcon = new QLabel(this);
    linkIcon->setPixmap(AppPicture(QStringLiteral("assets/images/link.svg"), 14, 14)
                            .pixmap(devicePixelRatioF()));
    linkRow->addWidget(linkIcon);
    // The length limit grows with the display: a width of 1280 gives 102. The max below keeps it
    // at 8 or more on very small widths.
    const int linkLength = int(displayMetrics.get().size().width() * 0.08);
    auto *link = new HyperlinkButton(StrHelper::ellipsis(std::max(linkLength, 8), m_client->currentPage),
                                     m_client->currentPage, QColor::fromRgba(AppColors::green),
                                     getFontSizeSmall(), this);
    link->setObjectName(QStringLiteral("clientPage"));
    linkRow->addWidget(link, 1);
    text->addLayout(linkRow);
    auto *duration = plain(m_client->getDuration(), getFontSizeSmall(), 400, this);
    duration->setObjectName(QStringLiteral("clientDuration"));
    text->addWidget(duration);
    row->addLayout(text, 1);
    // Only the digits of what the visitor typed are dialled, and only a number that can be one.
    const bool dialable = checkNumberIsValid(cleaned);
    auto *call = new TileCallButton(context, m_client->clientId, cleaned, !dialable, false, {}, this);
    row->addWidget(call, 0, Qt::AlignVCenter);
    column->addLayout(row);
    m_actions = new MenuTile(m_client->clvrContactId, m_client->clientId, m_client->fio, cleaned,
                             user, actions, context.mainPage, this);
    // An explicit hide keeps the panel closed when the row is shown, and makes isExpanded() start
    // out false.
    m_actions->hide();
    column->addWidget(m_actions);
}

// Does not emit toggled. The view relies on this to close another row from inside its toggled
// handler without re-entering it; in turn, a row opened by a direct call is not recorded in
// m_openRow.
void ClientOnSiteRow::setExpanded(bool expanded)
{
    m_actions->setVisible(expanded);
}

bool ClientOnSiteRow::isExpanded() const
{
    // isHidden() looks at the panel's own flag, while isVisible() would also be false for an open
    // panel whenever a parent is not on screen.
    return !m_actions->isHidden();
}

void ClientOnSiteRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A release within the panel's area is left out, so using the actions does not fold the row.
    if (event->button() == Qt::LeftButton && !m_actions->geometry().contains(event->pos())) {
        setExpanded(!isExpanded());
        // Sent after the change, so listeners get the new state.
        Q_EMIT toggled(isExpanded());
    }
    QWidget::mouseReleaseEvent(event);
}

ClientsOnSiteView::ClientsOnSiteView(ClientsOnSiteRepository &repository, UserRepository &users,
                                     CallContext context, MenuTileActions actions, QWidget *parent)
    : QWidget(parent)
    , m_bloc(createBloc<ClientsOnSiteBloc>(repository, users))
    , m_context(std::move(context))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("clientsOnSiteView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout above must exist by now, because render ends in setPage, which adds to it.
    // Binding comes before the load event so that render can follow the load from its start.
    m_bloc->bind(this, [this](const ClientsOnSiteState &state) { render(state); });
    m_bloc->add(ClientsOnSiteLoadEvent{});
}

ClientsOnSiteView::~ClientsOnSiteView()
{
    // Closing is asynchronous and a destructor cannot wait for it, so the bloc moves into a
    // detached task and the view can go at once.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("ClientsOnSiteView:close"));
}

QList<ClientOnSiteRow *> ClientsOnSiteView::rows() const
{
    // The search is recursive, so it finds rows nested inside the scroll widget. The loading,
    // error and empty pages give an empty list.
    return m_page ? m_page->findChildren<ClientOnSiteRow *>() : QList<ClientOnSiteRow *>();
}

void ClientsOnSiteView::setPage(QWidget *page)
{
    if (m_page) {
        // The old page remains in the layout until the event loop deletes it; hiding it keeps it
        // from sharing the space with the new page. Late deletion also lets a handler still
        // running in the old page finish.
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    // Adding the page to the layout makes this view its parent, which is why the pages can be
    // created without one.
    layout()->addWidget(page);
}

void ClientsOnSiteView::render(const ClientsOnSiteState &state)
{
    // Equal states are skipped, since a rebuild would fold the row the user has open. m_built is
    // empty at first, so the first state is drawn in any case.
    if (m_built && *m_built == state)
        return;
    const std::optional<ClientsOnSiteState> before = std::exchange(m_built, state);
    if (std::holds_alternative<ClientsOnSiteLoadingState>(state)) {
        setPage(new LoadingView);
        return;
    }
    if (const auto *loaded = std::get_if<ClientsOnSiteLoadedState>(&state)) {
        if (loaded->clients.isEmpty()) {
            auto *empty = new EmptyPage(i18n(QStringLiteral("Everyone is resting.")));
            empty->setObjectName(QStringLiteral("clientsOnSiteEmpty"));
            setPage(empty);
        } else {
            setPage(list(*loaded));
        }
        return;
    }
    // The last alternative left. std::get throws for anything else, so a new kind of state has to
    // be handled above this line.
    const auto &error = std::get<ClientsOnSiteErrorState>(state);
    QPointer<ClientsOnSiteView> self(this);
    auto *page = new ErrorPage(
        i18n(QStringLiteral("An error occurred while retrieving data. Please reload your data "
                            "using the button below.")),
        [self] {
            if (self)
                self->m_bloc->add(ClientsOnSiteLoadEvent{});
        });
    page->setObjectName(QStringLiteral("clientsOnSiteError"));
    setPage(page);
    const QString message = error.message;
    // Runs once control is back in the event loop, after the error page is in place. The message
    // is copied because the state reference may no longer be valid by then.
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            SnackBarAlert(self, message);
    });
}

QWidget *ClientsOnSiteView::list(const ClientsOnSiteLoadedState &state)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("clientsOnSiteList"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The new rows all start folded, so an index kept from the previous list would point at the
    // wrong row.
    m_openRow.reset();
    for (int i = 0; i < state.clients.size(); ++i) {
        if (i > 0)
            column->addWidget(new ListSeparator(content));
        auto *row = new ClientOnSiteRow(state.clients[i], state.user, m_context, m_actions, content);
        // Lets the toggled handler find the open row again by its position.
        row->setProperty("index", i);
        // With row 2 open, a click on row 5 arrives as i = 5: row 2 is folded and m_openRow
        // becomes 5. A second click on row 5 clears it.
        connect(row, &ClientOnSiteRow::toggled, this, [this, i](bool expanded) {
            // Opening a row closes the one open before.
            if (expanded && m_openRow && *m_openRow != i) {
                const QList<ClientOnSiteRow *> all = rows();
                for (ClientOnSiteRow *other : all)
                    if (other->property("index").toInt() == *m_openRow)
                        other->setExpanded(false);
            }
            // Must follow the loop, which still needs the old index.
            m_openRow = expanded ? std::optional<int>(i) : std::nullopt;
        });
        column->addWidget(row);
    }
    // Takes up the spare height so that a short list stays at the top.
    column->addStretch(1);
    return new ScrollBarWidget(content);
}
