/*
 * Builds the cards that the main window shows in its modal layers. CoreModalCard paints the white
 * rounded shape, and each derived card fills a column with labels, pictures and buttons in its
 * constructor. The cards hold no state of the app and never close themselves: the callbacks given
 * to the constructor are moved into the buttons or the cross, and whoever supplied them decides
 * what a press does.
 */
#include "core_modal_contents.h"

#include "i18n/translator.h"
#include "kit/buttons/cancel_button.h"
#include "kit/buttons/primary_button.h"
#include "kit/buttons/primary_button_without_bg.h"
#include "kit/pages/loading_view.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/app_picture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
QLabel *text(const QString &value, double size, int weight, QRgb colour, QWidget *parent,
             const char16_t *name)
{
    auto *label = new QLabel(value, parent);
    label->setObjectName(QString::fromUtf16(name));
    // Plain text stops Qt from reading markup into a translation; word wrap lets a longer one grow
    // downwards instead of widening the card.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(appFont(QStringLiteral("Open Sans"), size, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(pal);
    return label;
}

// The cross of a dialog.
class CloseCross final : public QWidget
{
public:
    // Takes a callback rather than offering a signal, so the class needs no Q_OBJECT and can stay
    // local to this file. An empty callback is allowed and makes a click do nothing.
    CloseCross(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("lostConnectionClose"));
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setToolTip(i18n("Close"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppPicture cross{QStringLiteral("assets/images/kit/close.svg"), 20.0, 20.0,
                               QColor::fromRgba(AppColors::black60)};
        // Centres the 20 px picture in the 32 px widget: (32 - 20) / 2 = 6 on each side. The
        // larger widget gives a wider area to click.
        p.drawPixmap(QRect(6, 6, 20, 20), cross.pixmap(devicePixelRatioF()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the widget, so a press can be called off by dragging away:
        // (31, 31) still counts, (32, 10) does not.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};
} // namespace

CoreModalCard::CoreModalCard(double radius, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
{
}

void CoreModalCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without a pen no outline is drawn around the card. The corners outside the rounding are left
    // unpainted, so what lies behind the card shows there.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

CoreCloseAppDialog::CoreCloseAppDialog(std::function<void()> onYes, std::function<void()> onNo,
                                       QWidget *parent)
    : CoreModalCard(10, parent)
{
    setObjectName(QStringLiteral("closeAppDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 12);
    column->setSpacing(16);
    column->addWidget(text(i18n("Closing the application will finish all ongoing calls, and you "
                                "will stop receiving new calls. Are you sure?"),
                           16, 400, AppColors::black75, this, u"closeAppQuestion"));
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *yes = new PrimaryButton(i18n("Yes"), std::move(onYes), 100, 44);
    // The button is constructed without a parent, so it is given one here, which makes the dialog
    // its owner.
    yes->setParent(this);
    yes->setObjectName(QStringLiteral("closeAppYes"));
    auto *no = new CancelButton(i18n("No"), std::move(onNo), 100, 44);
    no->setParent(this);
    no->setObjectName(QStringLiteral("closeAppNo"));
    row->addWidget(yes, 1);
    row->addWidget(no, 1);
    column->addLayout(row);
}

LostConnectionDialog::LostConnectionDialog(std::function<void()> onClose, QWidget *parent)
    : CoreModalCard(10, parent)
{
    setObjectName(QStringLiteral("lostConnectionDialog"));
    auto *column = new QVBoxLayout(this);
    // The right margin is 8 against 16 on the left, which puts the cross nearer the edge. The
    // title row and the hint each add 8 on their right, and 8 + 8 = 16 makes their centred
    // contents sit in the middle of the card again.
    column->setContentsMargins(16, 8, 8, 24);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(new CloseCross(std::move(onClose), this));
    column->addLayout(top);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 8, 0);
    titleRow->setSpacing(10);
    // This stretch and its twin after the title keep picture and title together as one centred
    // pair.
    titleRow->addStretch(1);
    auto *picture = AppPicture(QStringLiteral("assets/images/error.svg"), 28.0).label(this);
    picture->setObjectName(QStringLiteral("lostConnectionPicture"));
    titleRow->addWidget(picture, 0, Qt::AlignVCenter);
    auto *title = text(i18n("No internet connection"), 22, 300, titleColor, this,
                       u"lostConnectionTitle");
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    column->addSpacing(16);
    auto *spinner = new LoadingView(this);
    spinner->setObjectName(QStringLiteral("lostConnectionSpinner"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto *hint = text(i18n("We are trying to connect, please check your connection"), 14, 400,
                      AppColors::black75, this, u"lostConnectionHint");
    hint->setContentsMargins(0, 0, 8, 0);
    column->addWidget(hint);
}

NeedToUpdateSheet::NeedToUpdateSheet(std::function<void()> onUpdate,
                                     std::function<void()> onLater, QWidget *parent)
    : CoreModalCard(16, parent)
{
    setObjectName(QStringLiteral("needToUpdateSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto *rocket = AppPicture(QStringLiteral("assets/images/rocket.svg"), 100.0).label(this);
    rocket->setObjectName(QStringLiteral("updateRocket"));
    column->addWidget(rocket, 0, Qt::AlignHCenter);
    // The two labels get no alignment in the layout, unlike the pictures and buttons: they take
    // the full width, which word wrap needs, and centre their text themselves.
    column->addWidget(text(i18n("New version available"), 24, 400, AppColors::black75, this,
                           u"updateTitle"));
    column->addWidget(text(i18n("Update your application"), 16, 300, AppColors::black75, this,
                           u"updateSubtitle"));
    auto *update = new PrimaryButton(i18n("Update"), std::move(onUpdate), 160, 48);
    update->setParent(this);
    update->setObjectName(QStringLiteral("updateButton"));
    column->addWidget(update, 0, Qt::AlignHCenter);
    auto *later = new PrimaryButtonWithoutBg(i18n("Later"), std::move(onLater), true, 16);
    later->setParent(this);
    later->setObjectName(QStringLiteral("updateLater"));
    column->addWidget(later, 0, Qt::AlignHCenter);
}
