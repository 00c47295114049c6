/*
 * Shows the active call on a full screen: caller, status, duration, controls, insight panes and a
 * bar of call actions. The constructor builds the lasting widgets once; afterwards render() runs
 * for the states of the VoIPBloc, stores the active call in m_active and lets one method per area
 * update its part from it. Clicks do not change the call directly but add events to the VoIPBloc,
 * whose next state comes back through render(). The action buttons are replaced only when a key
 * describing them changes. Each render ends by checking whether the screen may close, which is
 * checked again when the navigator's history changes.
 */
#include "call/call_view.h"

#include "buttons/phone_buttons.h"
#include "crm/vantrel_info_crm_view.h"
#include "crm/vantrel_info_tpx_view.h"
#include "buttons/tile/tile_buttons.h"
#include "call/bottom_sheet.h"
#include "call/call_bars.h"
#include "dialer/dialer_view.h"
#include "helpers/str_helper.h"
#include "helpers/transformer_helper.h"
#include "i18n/translator.h"
#include "kit/navigation/navigator.h"
#include "kit/notices/snack_bar_alert.h"
#include "kit/notices/snack_bar_info.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"
#include "voip/voip_bloc.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Used both as the height of the actions bar and as the bottom margin of the scrolling body. The
// bar lies over the body, so the equal margin lets the last content be scrolled clear of it; the
// two must change together.
constexpr int actionsHeight = 112;

QLabel *whiteLabel(QWidget *parent, double size, int weight, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Names and organisations come from stored data. QLabel would otherwise guess the format and
    // could render a text with tags as markup instead of showing its characters.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(appFont(QStringLiteral("Open Sans"), size, weight));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

QIcon tinted(const QString &name, double size, QRgb colour, qreal dpr)
{
    // fromRgba() keeps the alpha byte, which the plain QColor constructor ignores: 0xD8000000
    // gives black at 216 of 255, not solid black.
    return QIcon(AppPicture(u"assets/images/call/" + name + u".svg", size, size,
                            QColor::fromRgba(colour))
                     .pixmap(dpr));
}

QToolButton *iconAction(QWidget *parent, const QString &name, const QString &icon, QRgb colour,
                        const QString &tooltip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(tinted(icon, 32, colour, parent->devicePixelRatioF()));
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(48, 48);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
}

QString capitalised(ExtendedCallStatuses status)
{
    QString s = toString(status);
    // Keeps what follows the last dot. Without a dot lastIndexOf() gives -1, so mid(0) keeps the
    // whole text; "incoming" and "x.incoming" both end as "Incoming".
    s = s.mid(s.lastIndexOf(u'.') + 1);
    // Indexing the first character needs a text that is not empty.
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// The bottom bar's background: transparent at the top, white below.
class FadeBar final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The gradient runs from top to bottom over the widget's own height. At 112 px the second
        // stop falls at about 39 px, so the buttons below it stand on nearly solid white while the
        // body fades out above them.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(255, 255, 255, 0));
        g.setColorAt(0.35, QColor(255, 255, 255, 230));
        g.setColorAt(1, Qt::white);
        p.fillRect(rect(), g);
    }
};

// A field and one action in place of the contact book, which comes with the contacts feature.
QWidget *numberPicker(QWidget *parent, const QString &objectName,
                      const std::function<QWidget *(QWidget *row, const QString &number)> &action)
{
    // Builds a number field with a slot beside it. The caller's factory makes the widget for the
    // slot, so the transfer and new-call sheets share this code and differ only in the button they
    // put there.
    auto *box = new QWidget(parent);
    box->setObjectName(objectName);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 8, 16, 8);
    auto *row = new QHBoxLayout;
    auto *field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("pickerNumber"));
    field->setPlaceholderText(i18n(QStringLiteral("Type phone number")));
    field->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: #F5F5F5; border: none; padding: 8px; }"));
    row->addWidget(field, 1);
    auto *slot = new QWidget(box);
    auto *slotRow = new QHBoxLayout(slot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    row->addWidget(slot);
    column->addLayout(row);
    column->addStretch(1);
    // The action button is made anew for the typed number.
    auto remake = [slot, slotRow, action](const QString &number) {
        // takeAt() takes the item out of the layout but leaves its widget a child of the slot, so
        // both need disposing of. The widget is hidden first because deleteLater() keeps it until
        // the event loop gets to it, and the old button would show beside the new one.
        while (QLayoutItem *item = slotRow->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        slotRow->addWidget(action(slot, number));
    };
    // Run once by hand with an empty number, since textChanged comes only with the first edit and
    // the slot would stay empty until then. The connection has the box as its context and ends
    // with it.
    remake(QString());
    QObject::connect(field, &QLineEdit::textChanged, box, remake);
    return box;
}
} // namespace

CallView *CallView::route(const CallContext &context, const QString &number)
{
    // Made without a parent; CallContext::pushCallView() hands the result to the navigator under
    // the name "CallView", the name that currentPageName() reports.
    return new CallView(context, number);
}

// The kit's call-screen colours, under the names the call screen is known by.
QColor CallView::getScreenBgColor(const VoIPState &state)
{
    // The leading :: selects the free function. Without it the name would resolve to this method
    // and call itself without end; the same holds for getCallerColor() below.
    return ::getScreenBgColor(state);
}

QColor CallView::getCallerColor(const VoIPState &state)
{
    return ::getCallerColor(state);
}

// Builds the widget tree with most texts still empty. The render methods fill it in later, and
// they also create the parts that depend on the call: the action buttons, the CRM card and the
// client panel.
CallView::CallView(CallContext context, QString number, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_number(std::move(number))
{
    setObjectName(QStringLiteral("callView"));
    // render() sets the status colour as the Window colour of the palette. A child widget paints
    // that colour only with this switched on.
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: the back button.
    auto *title = new QWidget(this);
    title->setFixedHeight(52);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(4, 0, 4, 0);
    auto *backButton = new QToolButton(title);
    backButton->setObjectName(QStringLiteral("callViewBack"));
    backButton->setAutoRaise(true);
    backButton->setIcon(QIcon(AppPicture(QStringLiteral("assets/images/kit/arrow_back.svg"), 24, 24,
                                         QColor(Qt::white))
                                  .pixmap(devicePixelRatioF())));
    backButton->setIconSize(QSize(24, 24));
    backButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(backButton, &QToolButton::clicked, this, &CallView::back);
    titleRow->addWidget(backButton);
    titleRow->addStretch(1);
    column->addWidget(title);

    // Starts without the active-call bar, because the screen itself already shows that call.
    // render() turns the bar on once the caller's name may have been scrolled out of view.
    m_waitingBar = new CoreWaitingCallListCallBarView(m_context, false, this);
    column->addWidget(m_waitingBar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("callViewScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The screen's status colour shows through the scrolling body.
    m_scroll->setStyleSheet(QStringLiteral(
        "#callViewScroll, #callViewViewport, #callViewBody { background: transparent; }"));
    // The style sheet above finds the viewport by this object name, so the two must stay the same.
    m_scroll->viewport()->setObjectName(QStringLiteral("callViewViewport"));
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &CallView::onScrolled);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("callViewBody"));
    m_body->setAutoFillBackground(false);
    m_scroll->setWidget(m_body);
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 8, 0, actionsHeight);
    bodyColumn->setSpacing(12);

    auto *centre = new QWidget(m_body);
    centre->setObjectName(QStringLiteral("callViewCentre"));
    centre->setMaximumWidth(int(getDialerWidth()));
    centre->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_centre = centre;
    auto *centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(16, 0, 16, 0);
    centreColumn->setSpacing(6);

    // Client information.
    auto *nameRow = new QHBoxLayout;
    nameRow->addStretch(1);
    m_name = whiteLabel(centre, getFontSizeExtraLarge(), 600, QStringLiteral("callName"));
    nameRow->addWidget(m_name, 0);
    m_copy = new QToolButton(centre);
    m_copy->setObjectName(QStringLiteral("copyNumber"));
    m_copy->setAutoRaise(true);
    m_copy->setIcon(tinted(QStringLiteral("copy"), 18, 0xFFFFFFFF, devicePixelRatioF()));
    m_copy->setIconSize(QSize(18, 18));
    m_copy->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_copy, &QToolButton::clicked, this, [this] {
        const QString cleaned = m_active ? TransformerHelper::clearedPhoneNumber(m_active->number)
                                         : QString();
        QGuiApplication::clipboard()->setText(cleaned);
        // The notice waits for the next loop turn, when the click has been fully handled. The
        // timer is tied to this view and the guarded pointer is checked too, so a screen closed in
        // between shows nothing.
        QPointer<CallView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                SnackBarInfo(self, i18n(QStringLiteral("Number copied to clipboard")));
        });
    });
    nameRow->addWidget(m_copy);
    nameRow->addStretch(1);
    centreColumn->addLayout(nameRow);
    m_organizations = whiteLabel(centre, getFontSizeMedium(), 400, QStringLiteral("callOrganizations"));
    centreColumn->addWidget(m_organizations);
    m_status = whiteLabel(centre, getFontSizeLarge(), 400, QStringLiteral("callStatus"));
    centreColumn->addWidget(m_status);
    m_duration = whiteLabel(centre, getFontSizeMedium(), 400, QStringLiteral("callDuration"));
    centreColumn->addWidget(m_duration);

    // Caller card.
    m_card = new QWidget(centre);
    m_card->setObjectName(QStringLiteral("callerCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    auto *cardRow = new QHBoxLayout(m_card);
    cardRow->setContentsMargins(14, 10, 14, 10);
    auto *cardText = new QVBoxLayout;
    cardText->setSpacing(2);
    m_direction = whiteLabel(m_card, getFontSizeMedium(), 600, QStringLiteral("callerDirection"));
    m_direction->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_from = whiteLabel(m_card, getFontSizeMedium(), 400, QStringLiteral("callerFrom"));
    m_from->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_to = whiteLabel(m_card, getFontSizeMedium(), 400, QStringLiteral("callerTo"));
    m_to->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cardText->addWidget(m_direction);
    cardText->addWidget(m_from);
    cardText->addWidget(m_to);
    cardRow->addLayout(cardText, 1);
    m_cardIcon = new QLabel(m_card);
    m_cardIcon->setObjectName(QStringLiteral("callerCardIcon"));
    m_cardIcon->setFixedSize(28, 28);
    cardRow->addWidget(m_cardIcon, 0, Qt::AlignTop);
    centreColumn->addSpacing(6);
    centreColumn->addWidget(m_card);

    // Controls row.
    m_controls = new QWidget(centre);
    m_controls->setObjectName(QStringLiteral("callControls"));
    auto *controlsRow = new QHBoxLayout(m_controls);
    controlsRow->setContentsMargins(0, 10, 0, 4);
    // Wraps a button and its caption in a cell and returns the caption, so that renderControls()
    // can set its text later. Equal stretch gives the cells the same share of the row, and the
    // stretch at the end of each keeps the buttons at one height when captions take different
    // numbers of lines.
    auto control = [&](PhoneButton *button, const QString &caption, const QString &name) {
        auto *cell = new QWidget(m_controls);
        auto *cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(4);
        button->setParent(cell);
        cellColumn->addWidget(button, 0, Qt::AlignHCenter);
        auto *label = whiteLabel(cell, getFontSizeSmall(), 400, name);
        label->setText(caption);
        cellColumn->addWidget(label);
        cellColumn->addStretch(1);
        controlsRow->addWidget(cell, 1);
        return label;
    };
    m_contactCaption = control(createContactButton([this] {
                                   const VoIPState &state = m_context.state();
                                   // Read at the click and not when the button is built, so the
                                   // editor opens for the call that is active then. Without an
                                   // active call the number is empty and no editor opens.
                                   const QString number = m_active ? m_active->number : QString();
                                   if (!state.user.crmIntegrationExists && !number.isEmpty()) {
                                       const auto contactId = m_context.data(number).crmContactId;
                                       if (m_context.openContactEditor)
                                           m_context.openContactEditor(this, number, contactId);
                                       else
                                           m_context.pushComingSoon(this);
                                       return;
                                   }
                                   QPointer<CallView> self(this);
                                   QTimer::singleShot(0, this, [self] {
                                       if (self)
                                           SnackBarAlert(self, i18n(QStringLiteral("Not implement")));
                                   });
                               }),
                               QString(), QStringLiteral("contactCaption"));
    m_newCallCaption = control(newCallButton([this] { newCallModal(); }), QString(),
                               QStringLiteral("newCallCaption"));
    m_dialerCaption = control(dialpadButton([this] { dialerModal(this); }), QString(),
                              QStringLiteral("dialerCaption"));
    centreColumn->addWidget(m_controls);
    auto *centreRow = new QHBoxLayout;
    centreRow->addStretch(0);
    centreRow->addWidget(centre, 1);
    centreRow->addStretch(0);
    bodyColumn->addLayout(centreRow);

    // Insight pane (the visitor-insight and CRM panes come with the CRM feature).
    auto *insight = new QWidget(m_body);
    insight->setObjectName(QStringLiteral("vantrelInfo"));
    insight->setAttribute(Qt::WA_StyledBackground);
    insight->setStyleSheet(QStringLiteral("#vantrelInfo { background: white; border-top-left-radius: 16px;"
                                          " border-top-right-radius: 16px; }"));
    auto *insightColumn = new QVBoxLayout(insight);
    insightColumn->setContentsMargins(16, 14, 16, 14);
    auto *header = new QLabel(insight);
    m_insightHeader = header;
    header->setObjectName(QStringLiteral("vantrelHeader"));
    header->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeLarge(), 600));
    header->setStyleSheet(QStringLiteral("color: rgba(0,0,0,191);"));
    insightColumn->addWidget(header);
    // An empty holder with its own layout. renderInsight() puts the CRM card into it at the first
    // call that qualifies and hides the holder when there is none.
    m_insightCrm = new QWidget(insight);
    m_insightCrm->setObjectName(QStringLiteral("vantrelInfoCRM"));
    (new QVBoxLayout(m_insightCrm))->setContentsMargins(0, 0, 0, 0);
    insightColumn->addWidget(m_insightCrm);
    m_insightTpx = new QWidget(insight);
    m_insightTpx->setObjectName(QStringLiteral("vantrelInfoTPX"));
    auto *tpxColumn = new QVBoxLayout(m_insightTpx);
    tpxColumn->setContentsMargins(0, 0, 0, 0);
    m_insightTpxText = new QLabel(m_insightTpx);
    m_insightTpxText->setTextFormat(Qt::PlainText);
    m_insightTpxText->setObjectName(QStringLiteral("vantrelClient"));
    m_insightTpxText->setStyleSheet(QStringLiteral("color: rgba(0,0,0,153);"));
    m_insightTpxText->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeSmall()));
    m_insightTpxText->hide();
    tpxColumn->addWidget(m_insightTpxText);
    insightColumn->addWidget(m_insightTpx);
    // The pane's parts stand together at its top, whatever room is left below them.
    insightColumn->addStretch(1);
    insight->setMinimumHeight(160);
    bodyColumn->addWidget(insight, 1);

    // The actions bar lies over the end of the body.
    m_actions = new FadeBar(this);
    m_actions->setObjectName(QStringLiteral("callActions"));
    m_actions->hide();

    // Bound only here, after the widgets are made, because render() uses them without checking for
    // null. Code added to the constructor that creates a widget render() needs belongs above this
    // line.
    m_context.voip->bind(this, [this](const VoIPState &) { render(); });
    if (Navigator *nav = m_context.navigator())
        connect(nav, &Navigator::historyChanged, this, [this] {
            // A page that was over the call screen may have gone: the close can go ahead.
            QTimer::singleShot(0, this, [this] { maybeClose(); });
        });
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, [this] {
        // Sizes may have changed while the call has not. Clearing the key makes renderActions()
        // see a difference and build the buttons again; with the old key kept it would return
        // early.
        m_actionsKind.clear();
        render();
    });
    if (!m_number.isEmpty()) {
        // The opener's number serves the first frame only.
        QTimer::singleShot(0, this, [this] {
            // From now on renderInsight() uses the number of the active call. It is called
            // directly, since no new state may come for a while.
            m_number.clear();
            renderInsight();
        });
    }
}

CallView::~CallView() = default;

void CallView::render()
{
    const VoIPState &state = m_context.state();
    // Set before anything else here: the methods below and several click handlers read m_active
    // and not the state.
    m_active = state.activeCall;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, getScreenBgColor(state));
    setPalette(pal);
    m_centre->setMaximumWidth(int(getDialerWidth()));
    // The bar and its reserved height get the same flag. If they differed, the height would be one
    // 60 px slot off from the bars shown, cutting one off or leaving a gap.
    m_waitingBar->setShowActiveCallBar(m_isScrolledDown);
    m_waitingBar->setFixedHeight(getCallWaitingCallListCallBarViewHeight(state, m_isScrolledDown));
    renderInfo();
    renderControls();
    renderInsight();
    renderActions();
    // Comes last, so the screen is fully up to date if it has to stay open.
    maybeClose();
}

void CallView::renderInfo()
{
    const VoIPState &state = m_context.state();
    const auto &call = m_active;
    // Without a call a dummy record stands in, so the lines below can read its fields without
    // checking for one.
    const TelephonyData data = call ? m_context.data(call->number) : TelephonyData::dummy();
    m_name->setText(call ? call->getName(data.name) : QString());
    m_copy->setVisible(bool(call));
    if (data.organizations && call) {
        const QString all = call->getOrganizations(QStringList{*data.organizations}).join(u", ");
        m_organizations->setText(StrHelper::ellipsis(30, all));
        m_organizations->setToolTip(data.organizations->toHtmlEscaped());
        m_organizations->show();
    } else {
        m_organizations->hide();
    }
    m_status->setText(call ? capitalised(call->extendedStatus) : QString());
    m_duration->setText(ExtendedCall::getDurationText(call.get()));

    // Caller card.
    m_card->setStyleSheet(u"#callerCard { border-radius: 12px; background: "
                          + getCallerColor(state).name(QColor::HexArgb) + u"; }");
    // The word depends only on whether the stored data has a "to" value: empty gives "From",
    // anything else gives "To". The host of the signed-in user follows it.
    const QString direction = data.to.isEmpty() ? i18n(QStringLiteral("From"))
                                                : i18n(QStringLiteral("To"));
    const QString directionText = direction + u": " + state.user.host;
    const QFontMetrics fm(m_direction->font());
    // The label wraps, so the text is cut at twice the width, roughly two lines. A dialer 400 px
    // wide gives 300 and a limit of 600 px; one of 150 px would give 50, which is raised to 80 and
    // a limit of 160 px.
    const int width = std::max(80, int(getDialerWidth()) - 100);
    m_direction->setText(fm.elidedText(directionText, Qt::ElideRight, width * 2));
    // Values of five characters or fewer are left out: "12345" hides the line and "123456" shows
    // it. renderInsight() applies the same limit to the cleaned number.
    m_from->setVisible(data.from.size() > 5);
    m_from->setText(TransformerHelper::prettyDirectionTransformer(data.from));
    m_to->setVisible(data.to.size() > 5);
    m_to->setText(TransformerHelper::prettyDirectionTransformer(data.to));
    QString icon;
    // A call being set up and one in progress share an icon, and an ended call has its own. For
    // the other statuses the name stays empty, which clears the picture below.
    if (call) {
        switch (call->extendedStatus) {
        case ExtendedCallStatuses::incoming:
        case ExtendedCallStatuses::outgoing:
        case ExtendedCallStatuses::connecting:
        case ExtendedCallStatuses::progress:
            icon = QStringLiteral("forwarded_call");
            break;
        case ExtendedCallStatuses::ended:
            icon = QStringLiteral("call_ended");
            break;
        default:
            break;
        }
    }
    // This runs at every render, so the picture is drawn again only when its name differs from the
    // one on show.
    if (icon != m_cardIconName) {
        m_cardIconName = icon;
        m_cardIcon->setPixmap(icon.isEmpty() ? QPixmap()
                                             : AppPicture(u"assets/images/call/" + icon + u".svg",
                                                          28, 28, QColor(Qt::white))
                                                   .pixmap(devicePixelRatioF()));
    }
}

void CallView::renderControls()
{
    // A listen-in call has no controls row. The pointer is tested first, so the row is also hidden
    // when there is no call.
    m_controls->setVisible(m_active && m_active->isNotSpy());
    // A stored contact id decides the caption: with one the contact can be edited, without one it
    // can only be created.
    const bool known = m_active && m_context.data(m_active->number).crmContactId.has_value();
    m_contactCaption->setText(known ? i18n(QStringLiteral("Edit \ncontact"))
                                    : i18n(QStringLiteral("Create \ncontact")));
    // The captions are looked up at each render and not once in the constructor, where control()
    // leaves them empty.
    m_newCallCaption->setText(i18n(QStringLiteral("New \ncall")));
    m_dialerCaption->setText(i18n(QStringLiteral("Dialer call")));
    m_insightHeader->setText(i18n(QStringLiteral("Vantrel")));
}

void CallView::renderInsight()
{
    const QString cleaned = m_active ? TransformerHelper::clearedPhoneNumber(m_active->number)
                                     : QString();
    // The number given by the opener wins until the constructor's timer clears it; after that the
    // active call's number is used. Both the card and the panel get this value.
    const QString number = m_number.isEmpty() ? cleaned : m_number;
    // Tests the cleaned number of the active call, not the opener's number. A screen opened with a
    // number but without a call therefore shows no card yet.
    const bool showCrm = m_active && cleaned.size() > 5;
    m_insightCrm->setVisible(showCrm);
    m_insightCrm->setProperty("number", number);
    if (showCrm && m_context.crm.crm) {
        const std::optional<CRMCallData> crmData = m_active->crmCallData;
        // One card serves all calls: it is created once and then given each new number and its
        // data. The client panel below is treated differently and is replaced when the number
        // changes.
        if (!m_crmCard) {
            m_crmCard = new VantrelInfoCRMView(m_context.crm, number, {}, {}, {}, crmData,
                                               m_insightCrm);
            m_insightCrm->layout()->addWidget(m_crmCard);
        } else {
            m_crmCard->setInput(number, crmData);
        }
    }
    // A client id carried by the call itself goes before the one stored for its number. With a
    // cleaned number of five characters or fewer neither is used and the id stays empty.
    QString clientId;
    if (cleaned.size() > 5) {
        if (m_active && m_active->clientId && !m_active->clientId->isEmpty())
            clientId = *m_active->clientId;
        else if (m_active)
            clientId = m_context.data(m_active->number).clientId;
    }
    m_insightTpx->setProperty("clientId", clientId);
    m_insightTpx->setProperty("number", number);
    // Without an active call the panel is left as it is, so the details of the last call stay on
    // show after it is gone.
    if (m_active && m_context.crm.crm) {
        // The panel listens for "call" frames of its number: another call gets a panel of its own.
        if (m_tpxPanel && m_tpxNumber != number) {
            m_tpxPanel->hide();
            m_tpxPanel->deleteLater();
            // The old panel lives on until the event loop deletes it, so the pointer is cleared
            // here. The next block then sees no panel and creates one for the new number.
            m_tpxPanel = nullptr;
        }
        if (!m_tpxPanel) {
            m_tpxNumber = number;
            m_tpxPanel = new VantrelInfoTPXView(m_context.crm, clientId, number, m_insightTpx,
                                                VantrelInfoTPXView::Placement::CallScreen);
            m_insightTpx->layout()->addWidget(m_tpxPanel);
        } else {
            m_tpxPanel->setInput(clientId, number);
        }
    }
}

void CallView::renderActions()
{
    const auto &call = m_active;
    // A key made of everything the buttons depend on. A muted call with id 7 that is not a
    // listen-in gives "progress 101 7": muted 1, on hold 0, not a listen-in 1, then the id.
    // Whatever else comes to decide which buttons appear must be added to it, or the bar will keep
    // the old ones.
    QString kind;
    if (call) {
        const auto status = call->extendedStatus;
        if (status == ExtendedCallStatuses::progress)
            kind = u"progress " + QString::number(call->sipState() == CallSipState::muted)
                   + QString::number(call->sipState() == CallSipState::hold)
                   + QString::number(call->isNotSpy());
        else if (status == ExtendedCallStatuses::incoming)
            kind = QStringLiteral("incoming");
        else if (status == ExtendedCallStatuses::outgoing
                 || status == ExtendedCallStatuses::connecting)
            kind = QStringLiteral("outgoing");
        // The id is part of the key because the handlers are tied to one call: two calls in the
        // same status still need separate buttons. A status that set no key, such as ended, stays
        // empty and hides the bar.
        if (!kind.isEmpty())
            kind += u' ' + call->id;
    }
    // Most renders change nothing here, such as those that only move the duration on. Leaving the
    // buttons alone keeps one from being replaced between the press and the release of the mouse,
    // which would lose the click.
    if (kind == m_actionsKind)
        return;
    m_actionsKind = kind;
    // Buttons that were pressed go on the next loop turn.
    for (QObject *child : m_actions->children())
        if (auto *w = qobject_cast<QWidget *>(child)) {
            w->hide();
            w->deleteLater();
        }
    // A widget accepts a new layout only when it has none, so the old one must go at once and not
    // later. Deleting a layout does not delete the widgets it arranged.
    delete m_actions->layout();
    if (kind.isEmpty()) {
        m_actions->hide();
        return;
    }
    if (!kind.startsWith(u"incoming"))
        m_accepted = false;
    auto *row = new QHBoxLayout(m_actions);
    row->setContentsMargins(12, 24, 12, 12);
    VoIPBloc *voip = m_context.voip;
    // The handlers hold the record itself and not m_active. A click therefore goes to the call the
    // button was made for, even if another has become active, and the record lives at least as
    // long as the handler.
    const std::shared_ptr<ExtendedCall> record = call;
    const QString id = call->id;
    // Hang up and Pick up read the record's status when pressed.
    auto hangUp = [voip, record] {
        // The same button declines a ringing call and ends one being set up or in progress. If the
        // call ended before the click arrived, nothing is sent.
        switch (record->extendedStatus) {
        case ExtendedCallStatuses::incoming:
            voip->add(DeclineCallControlVoIPEvent{record->id});
            break;
        case ExtendedCallStatuses::progress:
        case ExtendedCallStatuses::outgoing:
        case ExtendedCallStatuses::connecting:
            voip->add(EndCallControlVoIPEvent{record->id});
            break;
        default:
            break;
        }
    };
    // Made once here and placed by whichever branch follows, since each layout of the bar contains
    // it.
    auto *hangUpButton = putDownPhoneBig(hangUp, m_actions);
    hangUpButton->setToolTip(i18n(QStringLiteral("Hangup call")));
    if (kind.startsWith(u"progress")) {
        const bool spy = !call->isNotSpy();
        // The handlers below capture these two values as they are now. That works because both are
        // in the key: when either changes, the buttons and their handlers are built again.
        const bool muted = call->sipState() == CallSipState::muted;
        const bool held = call->sipState() == CallSipState::hold;
        // A listen-in call gets only hang-up and mute. Other calls in progress also get SMS,
        // transfer and pause, which puts hang-up in the middle of five.
        if (!spy) {
            auto *sms = new SmsNumber(
                [this, record] {
                    const QString cleaned = TransformerHelper::clearedPhoneNumber(record->number);
                    // The client is looked up at the click, so data stored since the button was
                    // made is used. Numbers of five characters or fewer are not looked up and pass
                    // an empty id.
                    const QString clientId = record->number.size() > 5
                                                 ? m_context.data(record->number).clientId
                                                 : QString();
                    if (m_context.openSmsChat)
                        m_context.openSmsChat(this, cleaned, clientId);
                    else
                        m_context.pushComingSoon(this);
                },
                0, 32, 32, m_actions);
            sms->setToolTip(i18n(QStringLiteral("Send SMS")));
            row->addWidget(sms);
            row->addStretch(1);
            auto *transfer = iconAction(m_actions, QStringLiteral("transferAction"),
                                        QStringLiteral("forwarded_call"), 0xD8000000,
                                        i18n(QStringLiteral("Transfer call")));
            connect(transfer, &QToolButton::clicked, this, [this] { transferCallModal(); });
            row->addWidget(transfer);
            row->addStretch(1);
        } else {
            row->addStretch(1);
        }
        row->addWidget(hangUpButton);
        row->addStretch(1);
        // Icon and tooltip name what a click will do, not how things stand: a muted call shows the
        // red "mic" with "Unmute". The pause button further down follows the same pattern.
        QToolButton *mute = muted ? iconAction(m_actions, QStringLiteral("unmuteAction"),
                                               QStringLiteral("mic"), 0xFFEB5757,
                                               i18n(QStringLiteral("Unmute")))
                                  : iconAction(m_actions, QStringLiteral("muteAction"),
                                               QStringLiteral("mic_off"), 0xD8000000,
                                               i18n(QStringLiteral("Mute")));
        connect(mute, &QToolButton::clicked, this, [voip, id, muted] {
            if (muted) {
                voip->add(UnmuteCallControlVoipEvent{id});
            } else {
                // Muting first lifts the hold: never both at once.
                voip->add(UnholdCallControlVoipEvent{id});
                voip->add(MuteCallControlVoipEvent{id});
            }
        });
        row->addWidget(mute);
        if (!spy) {
            row->addStretch(1);
            QToolButton *pause = held ? iconAction(m_actions, QStringLiteral("playAction"),
                                                   QStringLiteral("play"), 0xFFEB5757,
                                                   i18n(QStringLiteral("Play")))
                                      : iconAction(m_actions, QStringLiteral("pauseAction"),
                                                   QStringLiteral("pause"), 0xD8000000,
                                                   i18n(QStringLiteral("Pause")));
            connect(pause, &QToolButton::clicked, this, [voip, id, held] {
                if (held) {
                    voip->add(UnholdCallControlVoipEvent{id});
                } else {
                    // The counterpart of muting above: the mute is lifted before the hold is set,
                    // so the order of the two events matters.
                    voip->add(UnmuteCallControlVoipEvent{id});
                    voip->add(HoldCallControlVoipEvent{id});
                }
            });
            row->addWidget(pause);
        } else {
            row->addStretch(1);
        }
    } else if (kind.startsWith(u"incoming")) {
        row->addStretch(1);
        auto *pickUp = pickUpPhoneBig(
            [this, voip, record] {
                // Only a ringing call is answered, and only once: a second click must not end
                // the call just answered.
                if (record->extendedStatus != ExtendedCallStatuses::incoming || m_accepted)
                    return;
                // Set before the event goes out, because the record may still say incoming when a
                // second click arrives.
                m_accepted = true;
                voip->add(AcceptCallControlVoIPEvent{record->id});
            },
            m_actions);
        pickUp->setToolTip(i18n(QStringLiteral("Pick up call")));
        row->addWidget(pickUp);
        row->addStretch(1);
        row->addWidget(hangUpButton);
        row->addStretch(1);
    } else {
        row->addStretch(1);
        row->addWidget(hangUpButton);
        row->addStretch(1);
    }
    m_actions->show();
    placeActions();
}

void CallView::placeActions()
{
    // Keeps the bar at the bottom edge over the full width: on a screen 700 px high it starts at
    // 588. Since no layout does this, it has to run at every resize and whenever the bar is shown.
    m_actions->setGeometry(0, height() - actionsHeight, width(), actionsHeight);
    m_actions->raise();
}

void CallView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeActions();
}

void CallView::onScrolled(int position)
{
    if (!m_active)
        return;
    // Two limits with a gap between them: 51 sets the flag, 40 leaves it as it was, 29 clears it.
    // Showing the bar takes height from the body and can shift the scroll position, so a single
    // limit could make the bar flicker. An ended call cannot set the flag but can still clear it.
    // Only the flag changes here; the bar follows at the next render().
    if (position > 50 && m_active->extendedStatus != ExtendedCallStatuses::ended)
        m_isScrolledDown = true;
    else if (position < 30)
        m_isScrolledDown = false;
}

void CallView::maybeClose()
{
    const VoIPState &state = m_context.state();
    // Once a close is scheduled, further states and history changes must not schedule another.
    if (!state.isCloseCallView || m_closing)
        return;
    // The callback may hold the screen open; when it is not set, nothing is asked and the close
    // goes on.
    if (m_context.mayCloseCallView && !m_context.mayCloseCallView())
        return;
    // A flag left raised while no call screen was open does not close the screen of a new call.
    for (const auto &call : state.calls->values())
        if (call->extendedStatus != ExtendedCallStatuses::ended
            && call->extendedStatus != ExtendedCallStatuses::busy)
            return;
    Navigator *nav = Navigator::of(this);
    const int index = nav ? nav->routeIndexOf(this) : -1;
    // The index is -1 when there is no navigator or the screen is not among its routes; then there
    // is nothing to pop.
    if (index < 0)
        return;
    // Only the call screen and its own sheets close with it; a page the user opened over it
    // (a contact being edited) keeps the screen until that page is gone.
    for (int i = index + 1; i < nav->depth(); ++i) {
        QWidget *page = nav->pageAt(i);
        // A page that never had this property gives an invalid value, which reads as false.
        // Unmarked pages therefore count as the user's own and keep the screen open, so a new
        // sheet of the call screen needs the mark to close with it.
        if (page && !page->property(BottomSheet::callScreenPage).toBool())
            return;
    }
    m_closing = true;
    QPointer<Navigator> navigator(nav);
    VoIPBloc *voip = m_context.voip;
    // Runs on the next loop turn because this can be reached from inside render() or a change of
    // the navigator. The timer belongs to the navigator and the lambda does not capture this, so
    // popping the call screen cannot pull the ground from under it. Index 0 is the main page's
    // first route, where popping stops.
    QTimer::singleShot(0, nav, [navigator, voip] {
        navigator->popUntil([](const QString &, int i) { return i == 0; });
        // Takes the request to close back, so that it does not carry over to the next call screen.
        voip->add(CloseCallViewVoIPEvent{false});
    });
}

void CallView::back()
{
    // Leaving the screen ends no call: only the close request is reset, and the calls stay
    // reachable from the bars. The event is added first because popping may dispose of this view,
    // and m_context with it.
    m_context.voip->add(CloseCallViewVoIPEvent{false});
    if (Navigator *nav = Navigator::of(this))
        nav->popUntil([](const QString &, int i) { return i == 0; });
}

void CallView::transferCallModal()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("transferSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 8);
    auto *title = new QLabel(i18n(QStringLiteral("Transfer call")) + u':', content);
    title->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeLarge(), 600));
    header->addWidget(title, 1);
    // The button factory below captures this copy, so making a button for a newly typed number
    // does not depend on the call screen.
    const CallContext ctx = m_context;
    header->addWidget(dialpadButton([this, content] { dialerModal(content); }, 24, content));
    column->addLayout(header);
    if (ctx.contactPicker)
        column->addWidget(ctx.contactPicker(content, true), 1);
    else
        column->addWidget(numberPicker(content, QStringLiteral("transferPicker"),
                                       [ctx](QWidget *row, const QString &number) -> QWidget * {
                                           // The flag needs both a typed number and a state that
                                           // allows a transfer. The button is made anew at every
                                           // change of the text, so both are checked again with
                                           // each key.
                                           return new TileTransferButton(
                                               ctx, number,
                                               !number.isEmpty()
                                                   && TileTransferButton::transferAllowed(
                                                       ctx.state()),
                                               row);
                                       }));
    content->setFixedHeight(int(getModalHeight()) + 60);
    BottomSheet::open(m_context.navigator(), content, 550);
}

void CallView::newCallModal()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("newCallSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 8);
    auto *title = new QLabel(i18n(QStringLiteral("New call")) + u':', content);
    title->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeLarge(), 600));
    header->addWidget(title, 1);
    header->addWidget(dialpadButton([this, content] { dialerModal(content); }, 24, content));
    column->addLayout(header);
    const CallContext ctx = m_context;
    if (ctx.contactPicker)
        column->addWidget(ctx.contactPicker(content, false), 1);
    else
        column->addWidget(numberPicker(content, QStringLiteral("newCallPicker"),
                                       [ctx](QWidget *row, const QString &number) -> QWidget * {
                                           // The fourth argument has the opposite sense to the
                                           // flag of the transfer button: here an empty number
                                           // gives true.
                                           return new TileCallButton(ctx, std::nullopt, number,
                                                                     number.isEmpty(), true, {},
                                                                     row);
                                       }));
    content->setFixedHeight(int(getModalHeight()) + 60);
    BottomSheet::open(Navigator::of(this), content, 550);
}

// Opens the key pad on the navigator around the given widget. The controls row passes the screen
// itself, while the transfer and new-call sheets pass their own content, so the pad comes up over
// the sheet it was called from.
void CallView::dialerModal(QWidget *over)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dialerSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 10);
    column->addWidget(new DialerView(m_context, content));
    // The key pad may take the whole window height.
    content->setMinimumHeight(std::max(200, int(displayHeight()) - 60));
    // The minimum set above follows the display but does not fall below 200: a height of 800 gives
    // 740, while 240 would give 180 and is raised to 200.
    BottomSheet::open(Navigator::of(over), content);
}
