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
#include <QSignalBlocker>
#include <QVBoxLayout>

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

SimplePage *SettingsScreen::page() const
{
    return m_page;
}

void SettingsScreen::rebuild()
{
    const bool first = !m_page;
    delete m_page;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("settingsBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    build(column);
    column->addStretch(1);
    auto *scroll = new ScrollBarWidget(body);
    m_page = new SimplePage(scroll, m_title, m_returnButtonHandler, this);
    // A long title in a narrow window takes a second line rather than running off.
    if (auto *title = m_page->findChild<QLabel *>(QStringLiteral("simplePageTitle")))
        title->setWordWrap(true);
    layout()->addWidget(m_page);
    render();
    if (!first)
        m_page->show();
}

namespace settings_controls {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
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

QComboBox *choices(const QStringList &values, std::function<void(const QString &)> onChosen,
                   QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(values);
    box->setStyleSheet(QStringLiteral(
        "QComboBox { border: 1px solid #8A8A8A; border-radius: 4px; padding: 4px 8px; }"));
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
    if (index < 0) {
        box->addItem(value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

QCheckBox *check(const QString &text, std::function<void(bool)> onToggled, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setFont(appFont(QStringLiteral("Roboto"), getFontSizeMedium()));
    QObject::connect(box, &QCheckBox::clicked, box, [onToggled](bool on) { onToggled(on); });
    return box;
}

void setChecked(QCheckBox *box, bool checked)
{
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

} // namespace settings_controls
