/*
 * Shows one licence text as a selectable, scrolling label on a rounded card inside a SimplePage.
 */
#include "about/licence_detail_page.h"

#include "kit/pages/simple_page.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

LicenceDetailPage::LicenceDetailPage(const QString &title, const QString &licence, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("licenceDetail"));
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("licenceCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card's object name, so the grey background and rounded corners are
    // not applied to the widgets inside it.
    card->setStyleSheet(QStringLiteral("#licenceCard { background: #F7F7F7; border-radius: 8px; }"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(5, 5, 5, 5);
    auto *scroll = new QScrollArea(card);
    // The label takes the viewport width, so long licence lines wrap and only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *text = new QLabel(licence);
    text->setObjectName(QStringLiteral("licenceText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
    text->setStyleSheet(QStringLiteral("color: #1D221D; background: transparent;"));
    // A resizable scroll area also stretches a short text to the full viewport height; top
    // alignment keeps it from being centred there.
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(text);
    cardColumn->addWidget(scroll);
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(8, 8, 8, 8);
    bodyColumn->addWidget(card);
    // The title is a library name, shown as it stands (SimplePage translates its title: a name
    // without a table entry comes back unchanged).
    auto *page = new SimplePage(body, title, {}, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
}
