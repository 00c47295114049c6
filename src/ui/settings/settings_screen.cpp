/*
 * Makes the frame shared by the settings screens and the small controls they are filled with.
 * rebuild() discards the old page, lets the subclass fill a fresh column through build(), wraps it
 * in a scrolling page and finishes with render(). A subclass has to call rebuild() from its own
 * constructor, since the base constructor leaves the page empty. The controls report what the
 * person does, while select() and setChecked() show state with signals blocked, so rendering does
 * not come back as a new event.
 */
#include "settings/settings_screen.h"

#include "async/detach.h"
#include "i18n/translator.h"
#include "kit/pages/scroll_bar_widget.h"
#include "kit/pages/simple_page.h"
#include "kit/painting/app_fonts.h"
#include "kit/painting/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

// No page is made here: build() and render() are pure virtual, and a call from this constructor
// would not reach the subclass. The title is kept as given and handed over again at each rebuild.
SettingsScreen::SettingsScreen(QString title, std::function<void()> returnButtonHandler,
                               QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_returnButtonHandler(std::move(returnButtonHandler))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&translator.get(), &Translator::languageChanged, this, [this] { rebuild(); });
}

// Null until the first rebuild(). A rebuild replaces the page, so callers should ask again rather
// than keep the pointer.
SimplePage *SettingsScreen::page() const
{
    return m_page;
}

void SettingsScreen::rebuild()
{
    // Read before the delete, which clears the QPointer and would make every rebuild look like the
    // first.
    const bool first = !m_page;
    delete m_page;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("settingsBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    // The column is already installed on body, so build() can get the parent for its controls from
    // column->parentWidget().
    build(column);
    column->addStretch(1);
    auto *scroll = new ScrollBarWidget(body);
    m_page = new SimplePage(scroll, m_title, m_returnButtonHandler, this);
    // A long title in a narrow window takes a second line rather than running off.
    if (auto *title = m_page->findChild<QLabel *>(QStringLiteral("simplePageTitle")))
        title->setWordWrap(true);
    layout()->addWidget(m_page);
    // build() only creates the controls; their values are filled in here, after a language change
    // too.
    render();
    // A child made under a visible parent starts hidden, so a replacement page gets its own
    // show(); the first one appears together with the screen.
    if (!first)
        m_page->show();
}

namespace settings_controls {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps a translation containing < or & from being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(appFont(QStringLiteral("Roboto"), getFontSizeLarge(), 500));
    return l;
}

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
    return l;
}

void styleBox(QComboBox *box)
{
    // With only the border styled, the style's own bevelled arrow button would stand out over
    // the rounded corner: the arrow is drawn flat inside the border instead.
    box->setStyleSheet(QStringLiteral(
        "QComboBox { border: 1px solid #8A8A8A; border-radius: 4px; padding: 4px 8px; }"
        "QComboBox:disabled { color: #9E9E9E; border-color: #C8C8C8; }"
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
        " width: 20px; border: none; }"
        "QComboBox::down-arrow { image: url(:/assets/images/kit/arrow_drop_down.svg);"
        " width: 20px; height: 20px; }"
        "QComboBox::down-arrow:disabled { image: none; }"));
}

QComboBox *choices(const QStringList &values, std::function<void(const QString &)> onChosen,
                   QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(values);
    styleBox(box);
    // activated comes from the person's choice and not from setCurrentIndex(), and it comes even
    // when the same entry is picked again.
    QObject::connect(box, &QComboBox::activated, box, [box, onChosen](int index) {
        if (index >= 0)
            onChosen(box->itemText(index));
    });
    return box;
}

void select(QComboBox *box, const QString &value)
{
    const QSignalBlocker block(box);
    int index = box->findText(value);
    // With the choices 5, 10, 20, 25 and the value 15, findText() gives -1, 15 is appended and
    // count() - 1 selects index 4. A later call with 15 finds that entry and adds nothing.
    if (index < 0) {
        box->addItem(value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

namespace {

// A check box whose text wraps to the width it is given, so a long translation takes more lines
// instead of pushing the screen wider than the window.
class WrappingCheckBox final : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        // The 100000 is only a height that the text is not expected to reach. With an indicator 16
        // high and two text lines of 18, the result is max(16, 36) + 4 = 40.
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, textWidth(width), 100000),
                                                      Qt::TextWordWrap, this->text());
        return std::max(indicator().height(), text.height()) + 2 * kMargin;
    }
    [[nodiscard]] QSize minimumSizeHint() const override
    {
        // Room for the indicator and about eight average characters. While the widget has no width
        // yet, the height is taken for the width of sizeHint().
        return {indicator().width() + spacing() + fontMetrics().averageCharWidth() * 8,
                heightForWidth(width() > 0 ? width() : sizeHint().width())};
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const int full = indicator().width() + spacing()
                         + fontMetrics().horizontalAdvance(text()) + 2;
        return {full, heightForWidth(full)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect box = indicator();
        // Centres the indicator on the first text line, not on the whole widget: a line height of
        // 20 and a box 16 high give y = 2 + 2 = 4.
        option.rect = QRect(QPoint(0, kMargin + (fontMetrics().height() - box.height()) / 2),
                            box.size());
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        // Uses the same textWidth() as heightForWidth(), so the painted lines break where they
        // were measured.
        painter.drawText(QRect(box.width() + spacing(), kMargin, textWidth(width()),
                               height() - 2 * kMargin),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    }
    // The whole row takes the click, wrapped lines included.
    [[nodiscard]] bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    static constexpr int kMargin = 2;
    // Only the size of this rectangle is used; paintEvent() works out the position itself.
    [[nodiscard]] QRect indicator() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    }
    [[nodiscard]] int spacing() const
    {
        return style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
    }
    [[nodiscard]] int textWidth(int width) const
    {
        // At least 1, as a widget narrower than the indicator and its spacing would otherwise give
        // the text a negative width.
        return std::max(1, width - indicator().width() - spacing());
    }
};

} // namespace

QCheckBox *check(const QString &text, std::function<void(bool)> onToggled, QWidget *parent)
{
    auto *box = new WrappingCheckBox(text, parent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    box->setSizePolicy(policy);
    box->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
    // clicked, unlike toggled, is not emitted by setChecked().
    QObject::connect(box, &QCheckBox::clicked, box, [onToggled](bool on) { onToggled(on); });
    return box;
}

void setChecked(QCheckBox *box, bool checked)
{
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

} // namespace settings_controls
