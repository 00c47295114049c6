/*
 * Builds one of two layouts around the same wrapping label: a row with a picture 56 wide for
 * Size::Inline, else a column with a picture 200 wide. Both branches end by calling applySizes and
 * connecting it to sizeChanged. The font thus follows the display metrics, while margins and
 * picture keep the sizes given here.
 */
#include "no_data_view.h"

#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"
#include "kit/painting/display_metrics.h"
#include "kit/painting/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

NoDataView::NoDataView(const QString &text, QWidget *parent, Size size)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("noDataView"));
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("noDataViewText"));
    // Plain text keeps markup in the caller's string from being interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);

    if (size == Size::Inline) {
        // Maximum makes the size hint the upper limit of the height, so spare room goes to the
        // neighbours.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(12);
        auto *picture = AppPicture(QString::fromUtf16(mascot), 56.0).label(this);
        picture->setObjectName(QStringLiteral("noDataViewPicture"));
        row->addWidget(picture, 0, Qt::AlignVCenter);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(m_text, 1);
        applySizes();
        connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, &NoDataView::applySizes);
        return;
    }

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    // This stretch and the equal one at the end centre the column vertically.
    column->addStretch(1);

    auto *picture = AppPicture(QString::fromUtf16(mascot), 200.0).label(this);
    picture->setObjectName(QStringLiteral("noDataViewPicture"));
    column->addSpacing(20);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    m_text->setAlignment(Qt::AlignCenter);
    m_text->setContentsMargins(20, 20, 20, 20);
    column->addWidget(m_text);
    column->addStretch(1);

    applySizes();
    connect(&displayMetrics.get(), &DisplayMetrics::sizeChanged, this, &NoDataView::applySizes);
}

void NoDataView::applySizes()
{
    // The medium size is read again on each call, which is how a change of metrics reaches the
    // label.
    m_text->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
}
