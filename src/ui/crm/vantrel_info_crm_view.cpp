/*
 * Shows the caller card by turning each state of a bloc into one freshly built page. The
 * constructor binds render() to the bloc and then asks for the number; render() drops a repeated
 * state, arranges the snack bar for a failure and passes the state to draw(). draw() picks the
 * loading, loaded or retry page and hands it to setPage(), which swaps it with the page shown
 * before. setInput() and a language change call draw() directly with the bloc's current state. The
 * pages read m_number and m_crmCallData, so both must be up to date before draw() runs.
 */
#include "crm/vantrel_info_crm_view.h"

#include "async/detach.h"
#include "crm/vantrel_info_crm_bloc.h"
#include "desktop/uri_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/buttons/secondary_button.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/pages/loading_view.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Takes the bloc by value, so the coroutine owns it and keeps it alive while close() is awaited.
// It is destroyed when the coroutine ends, which can be after the view is gone.
QCoro::Task<> closeBloc(std::unique_ptr<VantrelInfoCRMBloc> bloc)
{
    co_await bloc->close();
}

QLabel *line(const QString &text, double size, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names and organisations come from outside, so any markup in them is shown as typed and not
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setFont(appFont(QStringLiteral("Open Sans"), size, weight));
    label->setStyleSheet(QStringLiteral("color: rgba(0,0,0,191);"));
    return label;
}

} // namespace

VantrelInfoCRMView::VantrelInfoCRMView(const CrmViewDeps &deps, QString number,
                                       std::optional<QString> id, std::optional<QString> leadId,
                                       std::optional<QString> externalId,
                                       std::optional<CRMCallData> crmCallData, QWidget *parent)
    : QWidget(parent)
    , m_bloc(createBloc<VantrelInfoCRMBloc>(*deps.crm, *deps.telephony, *deps.events))
    , m_number(std::move(number))
    , m_crmCallData(std::move(crmCallData))
{
    setObjectName(QStringLiteral("vantrelInfoCRMView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_bloc->bind(this, [this](const VantrelInfoCRMState &state) { render(state); });
    // Drawn again in a newly chosen language (without a second snack bar).
    connect(&translator.get(), &Translator::languageChanged, this,
            [this] { draw(m_bloc->state()); });
    // The three ids are moved into this first request and kept nowhere else. Later requests, from
    // draw() and the retry button, carry the number alone.
    m_bloc->add(VantrelInfoCRMRequestEvent{m_number, std::move(id), std::move(leadId),
                                           std::move(externalId), std::nullopt});
}

VantrelInfoCRMView::~VantrelInfoCRMView()
{
    // Handlers may still run: the state holder goes once its close has completed.
    detach(closeBloc(std::move(m_bloc)), QStringLiteral("VantrelInfoCRMView:close"));
}

void VantrelInfoCRMView::setInput(const QString &number,
                                  const std::optional<CRMCallData> &crmCallData)
{
    // Both values must match to skip the redraw. With the same number but new call data, the card
    // is rebuilt from the loaded state without a new lookup.
    if (number == m_number && crmCallData == m_crmCallData)
        return;
    m_number = number;
    m_crmCallData = crmCallData;
    // render() would return early here, because the bloc's state itself has not changed; draw()
    // has no such check.
    draw(m_bloc->state());
}

void VantrelInfoCRMView::setPage(QWidget *page)
{
    // hide() takes the old page out of the layout at once, while deleteLater() keeps it alive
    // until control is back in the event loop, in case one of its own widgets is still handling a
    // click.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = page;
    layout()->addWidget(page);
}

void VantrelInfoCRMView::render(const VantrelInfoCRMState &state)
{
    if (m_built && *m_built == state)
        return;
    // The new state is stored before anything is drawn, so the comparison above works against it
    // on the next call.
    const std::optional<VantrelInfoCRMState> before = std::exchange(m_built, state);
    if (const auto *error = std::get_if<VantrelInfoCRMErrorState>(&state);
        error && error->showError && !(before && *before == state)) {
        // Once the frame is drawn, once per failure.
        QPointer<VantrelInfoCRMView> self(this);
        // The callback runs after this function has returned, when the state reference may no
        // longer be valid, so it carries its own copy of the text.
        const QString message = error->message;
        QTimer::singleShot(0, this, [self, message] {
            if (!self)
                return;
            SnackBarAlert(self, message);
            self->m_bloc->add(VantrelInfoCRMShowErrorMessageEvent{message, false});
        });
    }
    draw(state);
}

void VantrelInfoCRMView::draw(const VantrelInfoCRMState &state)
{
    if (std::holds_alternative<VantrelInfoCRMLoadingState>(state)) {
        setPage(new LoadingView);
        return;
    }
    if (const auto *loaded = std::get_if<VantrelInfoCRMLoadedState>(&state)) {
        // A loaded card follows a new number from its parent.
        if (loaded->number != m_number)
            m_bloc->add(VantrelInfoCRMRequestEvent{m_number, {}, {}, {}, std::nullopt});
        // The page is built from the state in hand, so until the new lookup arrives it shows the
        // number that belongs to its data, not m_number.
        setPage(loadedPage(*loaded));
        return;
    }
    // An error ends here, as does every state that is neither loading nor loaded.
    setPage(retryPage());
}

QWidget *VantrelInfoCRMView::loadedPage(const VantrelInfoCRMLoadedState &state)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("vantrelInfoCRMLoaded"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    const std::optional<QString> loadedName = state.data.getClientName();
    // The heading is the first of these that exists: the call data's name, the looked-up name, the
    // formatted number. With call data that has no name and a lookup that found "Anna", the
    // heading is "Anna".
    std::optional<QString> name = m_crmCallData ? m_crmCallData->getClientName() : std::nullopt;
    if (!name)
        name = loadedName;
    auto *nameLabel = line(name.value_or(TransformerHelper::prettyDirectionTransformer(state.number)),
                           getFontSizeMedium(), 600, page);
    nameLabel->setObjectName(QStringLiteral("crmName"));
    column->addWidget(nameLabel);
    QString organizations = m_crmCallData ? m_crmCallData->getOrganizationsNamesText() : QString();
    if (organizations.isEmpty())
        organizations = state.data.getOrganizationsNamesText();
    if (!organizations.isEmpty()) {
        auto *label = line(organizations, getFontSizeSmall(), 400, page);
        label->setObjectName(QStringLiteral("crmOrganizations"));
        column->addWidget(label);
    }
    if (loadedName) {
        auto *label = line(TransformerHelper::prettyDirectionTransformer(state.number),
                           getFontSizeSmall(), 400, page);
        label->setObjectName(QStringLiteral("crmNumber"));
        column->addWidget(label);
    }
    // All three links come from one source. If call data is given, a link it leaves empty gets no
    // button, even when the looked-up data has one.
    const CRMCallData &links = m_crmCallData ? *m_crmCallData : state.data;
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    const std::pair<const char *, QString> buttons[] = {
        {"Lead", links.leadLink}, {"Deal", links.dealLink}, {"Contact", links.contactLink}};
    for (const auto &[key, link] : buttons) {
        if (link.isEmpty())
            continue;
        // The click handler outlives this function, so it holds a guarded pointer to the page and
        // its own copy of the link.
        QPointer<QWidget> context(page);
        const QString target = link;
        auto *button = new SecondaryButton(
            i18n(QString::fromLatin1(key)),
            [context, target] {
                if (context)
                    UriHelper::launch(context, target);
            },
            96, 32, true, getFontSizeSmall());
        button->setObjectName(u"crmLink" + QString::fromLatin1(key));
        button->setToolTip(target.toHtmlEscaped());
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    return page;
}

QWidget *VantrelInfoCRMView::retryPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("vantrelInfoCRMRetry"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    // There is no loaded data on this page, so the number is the one last given by the parent.
    auto *number = line(TransformerHelper::prettyDirectionTransformer(m_number),
                        getFontSizeMedium(), 600, page);
    number->setObjectName(QStringLiteral("crmNumber"));
    number->setAlignment(Qt::AlignCenter);
    column->addWidget(number);
    QPointer<VantrelInfoCRMView> self(this);
    // The number is read when the button is clicked, not when the page is built.
    auto *retry = new SecondaryButton(
        i18n(QStringLiteral("Retry")),
        [self] {
            if (self)
                self->m_bloc->add(
                    VantrelInfoCRMRequestEvent{self->m_number, {}, {}, {}, std::nullopt});
        },
        120, 32, true, getFontSizeSmall());
    retry->setObjectName(QStringLiteral("crmRetry"));
    column->addWidget(retry, 0, Qt::AlignCenter);
    return page;
}
