/*
 * Builds a scroll area whose single content widget holds the mascot and a translated text between
 * two stretches. The text is translated once, and its font is set again whenever the display
 * metrics report a new size.
 */
#include "empty_page.h"

#include "i18n/translator.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"

#include <QLabel>
#include <QVBoxLayout>

EmptyPage::EmptyPage(const QString &text, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("emptyPage"));
    setFrameShape(QFrame::NoFrame);
    // The content grows to fill the viewport, which gives the stretches height to share; otherwise
    // it would keep its own size and not be centred.
    setWidgetResizable(true);
    // An ever-present bar keeps the viewport width steady, so the text does not wrap anew when
    // scrolling becomes necessary.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("emptyPageContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    auto *picture = AppPicture(QString::fromUtf16(mascot), 200.0).label(content);
    picture->setObjectName(QStringLiteral("emptyPagePicture"));
    picture->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(30);
    column->addWidget(picture, 0, Qt::AlignHCenter);

    m_text = new QLabel(i18n(text), content);
    m_text->setObjectName(QStringLiteral("emptyPageText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setContentsMargins(25, 25, 25, 25);
    column->addWidget(m_text);
    column->addStretch(1);
    setWidget(content);

    applySizes();
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, &EmptyPage::applySizes);
}

void EmptyPage::applySizes()
{
    m_text->setFont(appFont(QStringLiteral("Open Sans"), getFontSizeMedium()));
}
