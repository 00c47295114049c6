/*
 * Lists the built-in licence packages as clickable cards in a scrolling column inside a
 * SimplePage. Each card keeps its own copy of its package and, on a left click, pushes a detail
 * page with that licence text onto the navigator.
 */
#include "about/licenses_view.h"

#include "about/licence_detail_page.h"
#include "about/licence_package.h"
#include "kit/navigation/navigator.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// A card that opens its licence when released under the pointer.
class LicenceCard final : public QFrame
{
public:
    LicenceCard(const LicencePackage &package, QWidget *parent) : QFrame(parent), m_package(package)
    {
        setObjectName(u"licenceCard_" + package.name);
        setAttribute(Qt::WA_StyledBackground);
        // QLabel derives from QFrame, so this type selector also matches the title and subtitle
        // labels and gives them the card's grey.
        setStyleSheet(QStringLiteral("QFrame { background: #F7F7F7; border-radius: 8px; }"));
        setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(this);
        // The labels hold plain text without links, so they ignore mouse events, which then travel
        // up to the card; a click on the text works like one beside it.
        auto *title = new QLabel(licenceTitle(package.name), this);
        title->setObjectName(QStringLiteral("licenceTitle"));
        title->setFont(appFont(QStringLiteral("Roboto"), getFontSizeExtraLarge()));
        column->addWidget(title);
        auto *subtitle = new QLabel(package.description, this);
        subtitle->setWordWrap(true);
        subtitle->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
        column->addWidget(subtitle);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        // With no navigator above the card the click does nothing, and no page is created.
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new LicenceDetailPage(licenceTitle(m_package.name), m_package.licence));
    }

private:
    LicencePackage m_package;
};
} // namespace

LicensesView::LicensesView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("licensesView"));
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setSpacing(8);
    // The layout follows the order of licensesList(), so reordering the cards means reordering
    // that table.
    for (const LicencePackage &package : licensesList())
        listColumn->addWidget(new LicenceCard(package, list));
    // Keeps the cards at their natural height at the top when they do not fill the viewport.
    listColumn->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("licensesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    auto *page = new SimplePage(scroll, QStringLiteral("Licenses"), {}, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
}
