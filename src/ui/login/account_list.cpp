/*
 * Shows a long list through a small set of reused widgets. setAccounts() flattens the accounts
 * into rows, updateRange() turns one measured height per kind into row positions and the scroll
 * range, and place() gives widgets to the rows in view, getting them from take() and filling them
 * with fill(). Scrolling runs place() alone; a resize runs updateRange() first. Shown widgets are
 * keyed by row index, so they have to be released before the rows are rebuilt.
 */
#include "login/account_list.h"

#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "login/sip_card.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

namespace {
constexpr int kSpacing = 8;

// A one-line label of a service text cut to width; the whole text is its tooltip when cut.
void setCutText(QLabel *label, const QString &text, int width)
{
    // Widths under 40 count as 40, so a very narrow list still gets a piece of the text.
    const QString shown =
        QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, std::max(40, width));
    label->setText(shown);
    // A tooltip has no text format of its own: markup-free rich text shows it as is.
    label->setToolTip(shown == text ? QString()
                                    : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}
} // namespace

AccountList::AccountList(OnChoose onChoose, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_onChoose(std::move(onChoose))
{
    setObjectName(QStringLiteral("accountsScroll"));
    viewport()->setObjectName(QStringLiteral("accountsList"));
    // The page's background shows through, as behind the rest of the page.
    viewport()->setBackgroundRole(QPalette::NoRole);
    setFrameShape(QFrame::NoFrame);
    // Shown whenever the list scrolls, never over a list that fits.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll bar counts in pixels, so one arrow step moves the list by 20 of them.
    verticalScrollBar()->setSingleStep(20);
}

// m_hasAccounts tells "never set" from "set to an empty list", so the first call goes through even
// when it brings no accounts.
void AccountList::setAccounts(const QList<Account> &accounts)
{
    if (m_hasAccounts && m_accounts == accounts)
        return;
    m_hasAccounts = true;
    m_accounts = accounts;
    // Has to come before rebuildRows(): release needs the old rows to tell which kind each shown
    // widget is.
    releaseAll();
    rebuildRows();
    updateRange();
    verticalScrollBar()->setValue(0);
    // Needed even after setValue(0): a bar already at 0 reports no change, so nothing would have
    // placed the new rows.
    place();
}

// An account with departments and two SIP logins gives four rows: host, departments and two cards.
// One with neither gives three: host, the "none" line and a divider. A sip of -1 marks rows that
// are not cards.
void AccountList::rebuildRows()
{
    m_rows.clear();
    for (int a = 0; a < m_accounts.size(); ++a) {
        const Account &account = m_accounts.at(a);
        m_rows.append({host, a, -1});
        if (!account.departments.isEmpty())
            m_rows.append({departments, a, -1});
        if (account.sipForTpx.isEmpty()) {
            m_rows.append({noSip, a, -1});
            m_rows.append({divider, a, -1});
            continue;
        }
        const Kind card = account.tpxProductEnabled ? usableCard : greyCard;
        for (int s = 0; s < account.sipForTpx.size(); ++s)
            m_rows.append({card, a, s});
    }
}

// Borrows one widget per kind from the pool, or has it made, and returns it afterwards, so the
// samples later serve as rows. Their sample text does no harm, as place() fills each widget it
// takes.
void AccountList::measure(int width)
{
    if (m_measuredWidth == width)
        return;
    // Rows of a kind differ only in service names, which are kept to one line: one sample of
    // each kind gives its height at this width (the translated lines may wrap).
    for (int k = 0; k < kindCount; ++k) {
        const auto kind = Kind(k);
        QWidget *sample = take(kind);
        if (auto *label = qobject_cast<QLabel *>(sample))
            label->setText(kind == noSip ? i18n("No sip accounts") : QStringLiteral("Xg"));
        else if (auto *card = qobject_cast<SipCard *>(sample))
            card->setLogin(QStringLiteral("Xg"), kind == usableCard);
        // Applies style and font before the size is asked for; an unshown widget may not have them
        // yet.
        sample->ensurePolished();
        const int height = sample->hasHeightForWidth() ? sample->heightForWidth(width)
                                                       : sample->sizeHint().height();
        m_heights[k] = std::max(1, height);
        release(sample, kind);
    }
    m_measuredWidth = width;
}

// Row width inside the style's side margins, at least 1 so that a tiny viewport gives no zero or
// negative width.
int AccountList::rowWidth() const
{
    const QStyle *s = style();
    const int left = s->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this);
    const int right = s->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this);
    return std::max(1, viewport()->width() - left - right);
}

// With margins of 10 and rows 20 and 40 high, the tops are 10 and 38 and the content is 88 high:
// the gap after the last row is taken off and the bottom margin added. A view of 50 then scrolls
// from 0 to 38.
void AccountList::updateRange()
{
    measure(rowWidth());
    const QStyle *s = style();
    const int top = s->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, this);
    const int bottom = s->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this);
    m_tops.resize(m_rows.size());
    int y = top;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[m_rows.at(i).kind] + kSpacing;
    }
    m_contentHeight = m_rows.isEmpty() ? 0 : y - kSpacing + bottom;
    const int view = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(view);
    // Comes last because a smaller range can clamp the bar's value, which scrolls and so calls
    // place() at once; the tops and content height must be ready by then.
    bar->setRange(0, std::max(0, m_contentHeight - view));
}

// Safe to repeat at any time once updateRange() has run for the current rows; it keeps widgets
// already standing for rows in view and only moves them.
void AccountList::place()
{
    const int view = viewport()->height();
    const QStyle *s = style();
    const int left = s->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this);
    const int width = rowWidth();
    // A list shorter than the view stands in its middle.
    const int offset = m_contentHeight < view ? (view - m_contentHeight) / 2
                                              : -verticalScrollBar()->value();
    // The rows that reach into [-offset, view - offset): found by their tops, not by walking.
    const int from = -offset;
    const int to = view - offset;
    // Finds the last row starting at or above the view's top edge, then skips it if it ends there
    // or earlier. With tops 10 and 38, a first row 20 high and a scroll of 32, row 0 ends at 30,
    // so the first row shown is 1.
    auto first = int(std::upper_bound(m_tops.cbegin(), m_tops.cend(), from) - m_tops.cbegin()) - 1;
    first = std::max(0, first);
    if (first < m_rows.size() && m_tops[first] + m_heights[m_rows[first].kind] <= from)
        ++first;
    // One past the last visible row; a row starting exactly at the bottom edge is left out.
    const auto end = int(std::lower_bound(m_tops.cbegin(), m_tops.cend(), to) - m_tops.cbegin());

    // Rows that left the view give back their widgets before new rows ask for some, so scrolling
    // can reuse them in the same pass.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it.key() < first || it.key() >= end) {
            release(it.value(), m_rows.at(it.key()).kind);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    // Texts are cut to the row width, so a new width refills rows already shown; plain scrolling
    // only moves them.
    const bool widthChanged = width != m_filledWidth;
    m_filledWidth = width;
    for (int i = first; i < end; ++i) {
        const Row &row = m_rows.at(i);
        QWidget *w = m_shown.value(i);
        const bool fresh = !w;
        if (fresh) {
            w = take(row.kind);
            m_shown.insert(i, w);
        }
        if (fresh || widthChanged)
            fill(w, row, width);
        w->setGeometry(left, offset + m_tops.at(i), width, m_heights[row.kind]);
        w->show();
    }
}

// Prefers a released widget of the same kind. New ones are children of the viewport, which owns
// them whether shown or waiting, and they start without the row's content.
QWidget *AccountList::take(Kind kind)
{
    if (!m_free[kind].isEmpty())
        return m_free[kind].takeLast();
    QWidget *parent = viewport();
    switch (kind) {
    case host: {
        auto *label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText); // the service's name for the account
        label->setFont(appFont(QStringLiteral("Open Sans"), 16, 600));
        return label;
    }
    case departments: {
        auto *label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setFont(appFont(QStringLiteral("Roboto"), 14));
        return label;
    }
    case usableCard:
    case greyCard:
        return new SipCard(QString(), kind == usableCard, {}, parent);
    case noSip: {
        auto *label = new QLabel(parent);
        label->setEnabled(false);
        label->setWordWrap(true);
        return label;
    }
    case divider:
    case kindCount:
        break;
    }
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

// The widget stays alive and hidden in the pool of its kind. The caller has to drop it from
// m_shown itself.
void AccountList::release(QWidget *widget, Kind kind)
{
    widget->hide();
    // A widget waiting for reuse answers to no row's name.
    widget->setObjectName(QString());
    m_free[kind].append(widget);
}

// Afterwards each row in view counts as fresh, so the next place() fills it again.
void AccountList::releaseAll()
{
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        release(it.value(), m_rows.at(it.key()).kind);
    m_shown.clear();
    m_filledWidth = -1;
}

// The casts rely on take() having made the widget for this same kind. Everything that differs
// between rows of a kind has to be set here, or a reused widget would keep its previous row's
// content.
void AccountList::fill(QWidget *widget, const Row &row, int width)
{
    const Account &account = m_accounts.at(row.account);
    const QString id = QString::number(account.id);
    // Host, department and SIP login names come from the service: shown as they stand.
    switch (row.kind) {
    case host:
        widget->setObjectName(u"accountHost_" + id);
        setCutText(static_cast<QLabel *>(widget), account.host, width);
        break;
    case departments: {
        QStringList names;
        for (const auto &d : account.departments)
            names << d.name;
        widget->setObjectName(u"accountDepartments_" + id);
        setCutText(static_cast<QLabel *>(widget), names.join(u", "), width);
        // The joined names are the tooltip even when they fit: the line may be cut elsewhere.
        widget->setToolTip(Qt::convertFromPlainText(names.join(u", "), Qt::WhiteSpaceNormal));
        break;
    }
    case usableCard:
    case greyCard: {
        auto *card = static_cast<SipCard *>(widget);
        const QString sip = account.sipForTpx.at(row.sip);
        const qint64 accountId = account.id;
        card->setLogin(sip, row.kind == usableCard);
        // Id and login are captured by value, so the callback does not depend on the row or on
        // m_accounts; setting it at each fill makes a reused card report its new login.
        card->setOnTap([this, accountId, sip] {
            if (m_onChoose)
                m_onChoose(accountId, sip);
        });
        break;
    }
    case noSip:
        widget->setObjectName(u"noSipAccounts_" + id);
        static_cast<QLabel *>(widget)->setText(i18n("No sip accounts"));
        break;
    case divider:
    case kindCount:
        break;
    }
}

void AccountList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Before place(), since a new width can change the wrapped heights and a new height the scroll
    // range.
    updateRange();
    place();
}

void AccountList::scrollContentsBy(int, int)
{
    // The rows are widgets placed by index: they move, the viewport's pixels are not shifted.
    place();
}

// Home and End are handled here because the base class covers only the arrow and page keys;
// accepting the event keeps it from going on to the parent.
void AccountList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home
                                               ? QAbstractSlider::SliderToMinimum
                                               : QAbstractSlider::SliderToMaximum);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void AccountList::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // Forgets the measured width so that measure() runs again although the width is the same.
        // The scroll position stays unless the new range clamps it.
        m_measuredWidth = -1;
        releaseAll();
        updateRange();
        place();
        break;
    // Translated text is set only in fill() and may wrap differently, so the rows need both
    // refilling and new heights.
    case QEvent::LanguageChange:
        m_measuredWidth = -1;
        releaseAll();
        updateRange();
        place();
        break;
    default:
        break;
    }
}
