/*
 * Builds the visitor-insight panel and the page that places it under the caller card. The free
 * functions make the parts: text and icon labels, the visitor line, the two-column cells and the
 * foldable row of a visit. In the panel, a bloc state passes through render(), which filters
 * repeats and reports failures, then draw(), which picks a page, then setPage(), which shows it.
 * draw() is also where data is requested, when the state is empty or belongs to a client other
 * than m_clientId. Pages are rebuilt from scratch each time, so nothing a user opened in one
 * survives a redraw.
 */
#include "crm/vantrel_info_tpx_view.h"

#include "async/detach.h"
#include "crm/vantrel_info_tpx_bloc.h"
#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/buttons/hyperlink_button.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/pages/loading_view.h"
#include "kit/pages/no_data_view.h"
#include "kit/pages/scroll_bar_widget.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_icons.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/styles.h"
#include "desktop/uri_helper.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The coroutine owns the bloc through its parameter, so the bloc lives until close() has finished
// and is destroyed after that.
QCoro::Task<> closeBloc(std::unique_ptr<VantrelInfoTPXBloc> bloc)
{
    co_await bloc->close();
}

// Makes a single-line label; a caller that needs wrapping turns it on itself. The colour is pasted
// into a style sheet, so it must be written in style sheet syntax.
QLabel *text(const QString &value, double size, int weight, QWidget *parent,
             const char *color = "rgba(0,0,0,191)")
{
    auto *label = new QLabel(value, parent);
    // Page titles, cities and campaign names come from outside, so they are shown literally,
    // without rendering markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(appFont(QStringLiteral("Open Sans"), size, weight));
    label->setStyleSheet(u"color: " + QString::fromLatin1(color) + u";");
    return label;
}

// The parent must not be null, because its pixel ratio decides the resolution of the picture. That
// ratio is read once, when the label is made. An empty tip gives a label without a tooltip.
QLabel *icon(const AppPicture &picture, const QString &tip, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(picture.pixmap(parent->devicePixelRatioF()));
    label->setToolTip(tip.toHtmlEscaped());
    return label;
}

// The flag and city, then the browser, system and device pictures.
QHBoxLayout *visitorLine(const QString &countryIso, const QString &city, const QString &browser,
                         const QString &os, const QString &device, QWidget *parent)
{
    // The labels belong to parent from the start, but the layout has no owner yet, so the caller
    // has to add it to a layout of that same widget.
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(icon(AppIcons::flag(countryIso), countryIso, parent));
    auto *cityLabel = text(city, getFontSizeSmall(), 400, parent);
    cityLabel->setObjectName(QStringLiteral("visitorCity"));
    row->addWidget(cityLabel);
    // The stretch keeps the flag and city at the left edge and pushes the three pictures to the
    // right.
    row->addStretch(1);
    row->addWidget(icon(AppIcons::browser(browser, 18), browser, parent));
    row->addWidget(icon(AppIcons::os(os, 18), os, parent));
    // The device kind is a translation key, while the browser and system names are shown as they
    // are.
    row->addWidget(icon(AppIcons::device(device, 18), i18n(device), parent));
    return row;
}

// Two columns of coloured cells, each a translated label over its value.
QWidget *twoColumns(const QList<std::pair<QString, QString>> &left,
                    const QList<std::pair<QString, QString>> &right, QWidget *parent)
{
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("twoColumns"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    // The first string of an entry serves twice, as the translation key of the label and as the
    // key of the cell's colour, so callers must pass it untranslated.
    const auto cell = [grid](const std::pair<QString, QString> &entry) {
        auto *box = new QWidget(grid);
        box->setAttribute(Qt::WA_StyledBackground);
        // HexArgb writes the alpha part of the colour too, so a translucent cell colour stays
        // translucent.
        box->setStyleSheet(u"background: " + getVantrelColor(entry.first).name(QColor::HexArgb)
                           + u"; border-radius: 8px;");
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(8, 4, 8, 4);
        column->setSpacing(0);
        column->addWidget(text(i18n(entry.first), getFontSizeExtraSmall(), 400, box));
        auto *value = text(entry.second, getFontSizeSmall(), 700, box);
        value->setWordWrap(true);
        column->addWidget(value);
        return box;
    };
    // Both lists start at row 0 and fill their own column, so entries with the same index stand
    // side by side. If one list is shorter, its remaining cells stay blank.
    for (int i = 0; i < left.size(); ++i)
        layout->addWidget(cell(left[i]), i, 0);
    for (int i = 0; i < right.size(); ++i)
        layout->addWidget(cell(right[i]), i, 1);
    return grid;
}

QWidget *noDataBox(QWidget *parent)
{
    auto *box = text(i18n(QStringLiteral("No data found for selected period")), getFontSizeSmall(),
                     400, parent);
    box->setAlignment(Qt::AlignCenter);
    box->setMinimumHeight(40);
    // This replaces the style sheet that text() has set, so the text colour has to be given again
    // along with the background.
    box->setStyleSheet(QStringLiteral(
        "color: rgba(0,0,0,153); background: rgba(0,0,0,13); border-radius: 8px;"));
    return box;
}

// The prefix is added without a check, so the path has to begin with the host name and carry no
// scheme of its own.
QString pageLink(const QString &path)
{
    return u"https://" + path;
}

// Takes the untranslated key. The larger top margin sets a section apart from the one above it.
QWidget *heading(const QString &key, QWidget *parent)
{
    auto *label = text(i18n(key), getFontSizeMedium(), 600, parent);
    label->setContentsMargins(0, 8, 0, 2);
    return label;
}

// One visit: collapsed to its date, place and devices; expanded to its marks and events.
QWidget *sessionRow(const Session &session, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sessionRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    auto *header = new QToolButton(row);
    header->setObjectName(QStringLiteral("sessionToggle"));
    // The checked state of this button is what says whether the visit is open: one connection
    // turns the arrow, another shows or hides the details.
    header->setCheckable(true);
    header->setAutoRaise(true);
    // A row header with an arrow that turns down while the visit is open, not a pressed button.
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setArrowType(Qt::RightArrow);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall(), 600));
    header->setStyleSheet(QStringLiteral(
        "QToolButton { text-align: left; border: none; background: transparent; padding: 2px; }"));
    QObject::connect(header, &QToolButton::toggled, header, [header](bool open) {
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    header->setText(TransformerHelper::prettyDateTransformer(session.summarySession.dateOfSession));
    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(header, 1);
    const SummarySession &s = session.summarySession;
    headerRow->addLayout(visitorLine(s.countryIso, s.city, s.browser, s.operatingSystem, s.device, row));
    column->addLayout(headerRow);
    auto *details = new QWidget(row);
    details->setObjectName(QStringLiteral("sessionDetails"));
    auto *detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(8, 0, 0, 0);
    const UTMSession &u = session.utmSession;
    // The visit count here is the number of recorded events, of whatever type: two page views and
    // one call give 3.
    detailColumn->addWidget(twoColumns(
        {{QStringLiteral("Visits"), QString::number(session.sessionData.size())},
         {QStringLiteral("Term"), u.term},
         {QStringLiteral("Referrer"), u.referral}},
        {{QStringLiteral("Campaign"), u.campaign},
         {QStringLiteral("Source"), u.source},
         {QStringLiteral("Medium"), u.medium}},
        details));
    // Each event gets a line with its date and length. A call or a page view adds a second line
    // below it, and an event of another type has just the first.
    for (const SessionData &event : session.sessionData) {
        auto *top = new QHBoxLayout;
        top->addWidget(text(TransformerHelper::prettyDateTransformer(
                                event.date, QStringLiteral(" dd MMM yyyy  HH:mm:ss")),
                            getFontSizeExtraSmall(), 400, details));
        top->addStretch(1);
        // A page view keeps its length in time, other events in duration. A negative length is
        // shown as zero, so -5 is formatted as 0.
        top->addWidget(text(TransformerHelper::prettyDurationTransformer(
                                std::max<qint64>(event.type == u"pageview" ? event.time
                                                                           : event.duration,
                                                 0)),
                            getFontSizeExtraSmall(), 400, details));
        detailColumn->addLayout(top);
        if (event.type == u"call") {
            auto *call = new QHBoxLayout;
            // The status picks the picture and is also the translation key for its tooltip.
            call->addWidget(icon(AppIcons::callStatus(event.status, 16), i18n(event.status), details));
            call->addWidget(text(i18n(QStringLiteral("from:")) + u' ' + event.caller,
                                 getFontSizeExtraSmall(), 400, details));
            call->addWidget(text(i18n(QStringLiteral("to:")) + u' ' + event.callee,
                                 getFontSizeExtraSmall(), 400, details));
            call->addStretch(1);
            auto *open = new QToolButton(details);
            open->setObjectName(QStringLiteral("callLink"));
            open->setIcon(QIcon(AppPicture(QStringLiteral("assets/images/link.svg"), 16, 16)
                                    .pixmap(details->devicePixelRatioF())));
            open->setAutoRaise(true);
            // The handler runs long after the session reference is gone, so it keeps a copy of the
            // link and a guarded pointer to the details widget.
            const QString link = event.link;
            QPointer<QWidget> context(details);
            QObject::connect(open, &QToolButton::clicked, details, [context, link] {
                if (context)
                    UriHelper::launch(context, link);
            });
            call->addWidget(open);
            detailColumn->addLayout(call);
        } else if (event.type == u"pageview") {
            // Only the visible title is shortened, with 40 as the limit; the link target keeps the
            // full path.
            detailColumn->addWidget(new HyperlinkButton(StrHelper::ellipsis(40, event.title),
                                                        pageLink(event.path),
                                                        QColor::fromRgba(AppColors::green),
                                                        getFontSizeSmall(), details));
        }
    }
    // Matches the unchecked header. The details must be hidden explicitly, or they would appear
    // together with the row when it is shown.
    details->hide();
    column->addWidget(details);
    // The signal's bool goes straight to setVisible(), so checked means visible. The open state
    // lives only in these widgets, and a rebuilt page starts with each visit closed.
    QObject::connect(header, &QToolButton::toggled, details, &QWidget::setVisible);
    return row;
}

} // namespace

// The number goes to the bloc and is not kept in the view. No request is sent from here: draw()
// sends it once it is given an empty state and there is a client id.
VantrelInfoTPXView::VantrelInfoTPXView(const CrmViewDeps &deps, QString clientId,
                                       std::optional<QString> number, QWidget *parent,
                                       Placement placement)
    : QWidget(parent)
    , m_bloc(createBloc<VantrelInfoTPXBloc>(*deps.crm, *deps.events, std::move(number)))
    , m_clientId(std::move(clientId))
    , m_placement(placement)
{
    setObjectName(QStringLiteral("vantrelInfoTPXView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_bloc->bind(this, [this](const VantrelInfoTPXState &state) { render(state); });
    // Drawn again in a newly chosen language (without a second snack bar).
    connect(&translator.get(), &Translator::languageChanged, this,
            [this] { draw(m_bloc->state()); });
}

VantrelInfoTPXView::~VantrelInfoTPXView()
{
    // Events may still be in progress in the bloc, so it is moved out and closed in the background
    // instead of being destroyed with the view. m_bloc is null from here on.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("VantrelInfoTPXView:close"));
}

// Only the client id counts here; a changed number alone causes no redraw.
void VantrelInfoTPXView::setInput(const QString &clientId, const std::optional<QString> &)
{
    if (clientId == m_clientId)
        return;
    m_clientId = clientId;
    // The state is the same, so render() would skip it. If client A is still loading when B is
    // set, the loading page is shown again; when A's data arrives, draw() sees the different id
    // and requests B.
    draw(m_bloc->state());
}

void VantrelInfoTPXView::setPage(QWidget *page)
{
    // The old page disappears at once but is deleted later, from the event loop, so a widget in it
    // that is still handling a signal is not destroyed under its own feet.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    layout()->addWidget(page);
}

void VantrelInfoTPXView::render(const VantrelInfoTPXState &state)
{
    // A state equal to the last one rendered would rebuild the same page and close the visits the
    // user has opened.
    if (m_built && *m_built == state)
        return;
    const std::optional<VantrelInfoTPXState> before = std::exchange(m_built, state);
    if (const auto *error = std::get_if<VantrelInfoTPXErrorState>(&state);
        error && error->showError && !(before && *before == state)) {
        QPointer<VantrelInfoTPXView> self(this);
        const QString message = error->message;
        // The zero timer lets the page below be put in place first and moves the snack bar and the
        // follow-up event out of the bloc's own state callback. The message is copied because the
        // state reference may not last until then.
        QTimer::singleShot(0, this, [self, message] {
            if (!self)
                return;
            SnackBarAlert(self, message);
            self->m_bloc->add(VantrelInfoTPXShowErrorMessageEvent{QString(), message, false});
        });
    }
    draw(state);
}

void VantrelInfoTPXView::draw(const VantrelInfoTPXState &state)
{
    if (std::holds_alternative<VantrelInfoTPXLoadingState>(state)) {
        setPage(new LoadingView);
        return;
    }
    if (const auto *loaded = std::get_if<VantrelInfoTPXLoadedState>(&state)) {
        // The data belongs to a client that is no longer the wanted one. The new request is sent,
        // and the loaded page is still built from the data in hand.
        if (loaded->clientId != m_clientId)
            m_bloc->add(VantrelInfoTPXRequestEvent{m_clientId});
        setPage(loadedPage(*loaded));
        return;
    }
    // This starts the first lookup. With an empty client id there is nobody to look up, so no
    // request is sent and the page below stays.
    if (std::holds_alternative<VantrelInfoTPXEmptyState>(state) && !m_clientId.isEmpty())
        m_bloc->add(VantrelInfoTPXRequestEvent{m_clientId});
    // Reached by the empty state and by errors; the text of an error appears only in the snack
    // bar.
    setPage(noInfoPage());
}

QWidget *VantrelInfoTPXView::noInfoPage() const
{
    // On the call screen the notice shares the space with other content, so it takes the inline
    // size; elsewhere it takes the page size.
    auto *none = new NoDataView(i18n(QStringLiteral("No vantrel info")), nullptr,
                                m_placement == Placement::CallScreen ? NoDataView::Size::Inline
                                                                     : NoDataView::Size::Page);
    none->setObjectName(QStringLiteral("noVantrelInfo"));
    return none;
}

QWidget *VantrelInfoTPXView::loadedPage(const VantrelInfoTPXLoadedState &state)
{
    const VantrelInfo &info = state.info;
    // A lookup can succeed and still hold nothing to show; it then looks the same as having no
    // result.
    if (info.isEmptyData())
        return noInfoPage();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("vantrelInfoLoaded"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    // The settings switch the three sections on and off independently. With all of them off, the
    // page is blank.
    const VantrelSettings &settings = state.vantrelSettings;
    if (settings.enabledGeneralInfo) {
        column->addLayout(visitorLine(info.countryIso, info.city, info.browser,
                                      info.operatingSystem, info.device, page));
        // The line is joined from separately translated words: 3 calls and a period of "30" read
        // "3 calls for 30 days" in English.
        auto *calls = text(QString::number(info.forPeriodCalls) + u' ' + i18n(QStringLiteral("calls"))
                               + u' ' + i18n(QStringLiteral("for")) + u' ' + settings.periodInDays
                               + u' ' + i18n(QStringLiteral("days")),
                           getFontSizeSmall(), 400, page);
        calls->setObjectName(QStringLiteral("callsForPeriod"));
        column->addWidget(calls);

        // The page the visitor is on (live) or saw first in the latest visit.
        std::optional<SessionData> current;
        // first() must not be called on an empty list. Without sessions, current stays unset and
        // the card says that the last page is not available.
        if (!info.allSessions.isEmpty())
            current = info.allSessions.first().getSessionDataByType();
        auto *card = new QWidget(page);
        card->setObjectName(QStringLiteral("currentPageCard"));
        card->setProperty("live", state.isLive);
        card->setAttribute(Qt::WA_StyledBackground);
        // The selector limits the background to the card itself, so the labels inside do not
        // inherit it. It has to match the object name set above.
        card->setStyleSheet(state.isLive ? QStringLiteral("#currentPageCard { background: #4BAE50; border-radius: 8px; }")
                                         : QStringLiteral("#currentPageCard { background: rgba(0,0,0,13); border-radius: 8px; }"));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(10, 6, 10, 6);
        // White text for the green live card, dark text for the pale one.
        const char *ink = state.isLive ? "white" : "rgba(0,0,0,191)";
        if (current) {
            auto *link = new HyperlinkButton(StrHelper::ellipsis(40, current->title),
                                             pageLink(current->path),
                                             state.isLive ? QColor(Qt::white)
                                                          : QColor::fromRgba(AppColors::green),
                                             getFontSizeSmall(), card);
            link->setObjectName(QStringLiteral("currentPageLink"));
            cardColumn->addWidget(link);
            auto *bottom = new QHBoxLayout;
            QLabel *age = nullptr;
            if (state.isLive) {
                age = text(i18n(QStringLiteral("Now")).toUpper(), getFontSizeExtraSmall(), 700, card,
                           "white");
                // Replaces the style sheet from text() to turn the label into a red badge, so the
                // white colour is repeated here.
                age->setStyleSheet(QStringLiteral(
                    "color: white; background: #E53935; border-radius: 6px; padding: 1px 6px;"));
            } else {
                // The clock of the bloc counts milliseconds and the age is worked out from
                // seconds, so 90000 becomes 90.
                age = text(current->whenSessionStarted(m_bloc->nowMs() / 1000),
                           getFontSizeExtraSmall(), 400, card, ink);
            }
            age->setObjectName(QStringLiteral("currentPageAge"));
            bottom->addWidget(age);
            bottom->addStretch(1);
            // A negative time is shown as zero.
            bottom->addWidget(text(TransformerHelper::prettyDurationTransformer(
                                       std::max<qint64>(current->time, 0)),
                                   getFontSizeExtraSmall(), 400, card, ink));
            cardColumn->addLayout(bottom);
        } else {
            auto *none = text(i18n(QStringLiteral("Last page not available")), getFontSizeSmall(),
                              400, card, ink);
            none->setObjectName(QStringLiteral("currentPageNone"));
            cardColumn->addWidget(none);
        }
        column->addWidget(card);
        // The visit count here is the number of sessions in the period, unlike the count in a
        // session row, which is its number of events.
        column->addWidget(twoColumns(
            {{QStringLiteral("Visits"), QString::number(info.sessionsForPeriod)},
             {QStringLiteral("Term"), info.term},
             {QStringLiteral("Referrer"), info.referral}},
            {{QStringLiteral("Campaign"), info.campaign},
             {QStringLiteral("Source"), info.source},
             {QStringLiteral("Medium"), info.medium}},
            page));
    }
    if (settings.enabledTopPagesForPeriod) {
        column->addWidget(heading(QStringLiteral("Top 5 visited pages"), page));
        // The box stands in for the list; with no entries the loop below adds nothing.
        if (info.topPageviews.isEmpty())
            column->addWidget(noDataBox(page));
        // Entries are drawn in the order given and without a cut here, so the length of the list
        // is decided by whoever fills it.
        for (const PageView &view : info.topPageviews) {
            // Each entry is a two-by-two grid: title over last date on the left, view count over
            // time spent on the right. The left column takes the spare width.
            auto *row = new QGridLayout;
            row->setColumnStretch(0, 1);
            auto *link = new HyperlinkButton(view.title, pageLink(view.path),
                                             QColor::fromRgba(AppColors::green), getFontSizeSmall(),
                                             page);
            link->setObjectName(QStringLiteral("topPageLink"));
            row->addWidget(link, 0, 0);
            row->addWidget(text(TransformerHelper::prettyDateTransformer(view.lastIner),
                                getFontSizeExtraSmall(), 400, page),
                           1, 0);
            auto *count = new QHBoxLayout;
            count->addWidget(icon(AppPicture(QStringLiteral("assets/images/eye.svg"), 14, 14),
                                  QString(), page));
            count->addWidget(text(QString::number(view.count), getFontSizeExtraSmall(), 400, page));
            row->addLayout(count, 0, 1, Qt::AlignRight);
            row->addWidget(text(TransformerHelper::prettyDurationTransformer(view.time),
                                getFontSizeExtraSmall(), 400, page),
                           1, 1, Qt::AlignRight);
            column->addLayout(row);
        }
    }
    if (settings.enabledAllSessionsForPeriod) {
        column->addWidget(heading(QStringLiteral("All sessions"), page));
        if (info.allSessions.isEmpty())
            column->addWidget(noDataBox(page));
        // The details of each visit are built right away, even though they start hidden, so a long
        // list costs its full number of widgets up front.
        for (const Session &session : info.allSessions)
            column->addWidget(sessionRow(session, page));
    }
    return page;
}

VantrelInfoView::VantrelInfoView(const CrmViewDeps &deps, const VantrelInfoArgs &args,
                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VantrelInfoView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    // The caller card needs a number to look up, so without one the page holds the insight panel
    // alone.
    if (args.number)
        column->addWidget(new VantrelInfoCRMView(deps, *args.number, args.id, args.leadId,
                                                 args.externalId, std::nullopt, this));
    // The panel is looked up by client id and is given no number, even when args has one.
    column->addWidget(new VantrelInfoTPXView(deps, args.clientId, std::nullopt, this));
    // Takes the spare height, so both parts stay at the top of a tall window.
    column->addStretch(1);
}

// Wraps the view in a scroll area and a titled page. The result has no parent, so the caller takes
// it over.
QWidget *VantrelInfoView::route(const CrmViewDeps &deps, const VantrelInfoArgs &args)
{
    auto *page = new SimplePage(new ScrollBarWidget(new VantrelInfoView(deps, args)),
                                QStringLiteral("Vantrel info"));
    page->setObjectName(QStringLiteral("VantrelInfoView"));
    return page;
}
