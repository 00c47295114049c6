/*
 * Makes translated texts recognisable and then lists the ones on a widget tree that are not.
 * MarkedLanguage loads a language table, puts the mark on both ends of its entries and hands the
 * table to the shared translator; untranslatedTexts later looks for that mark in what the widgets
 * hold. The marked table has to be current before the widgets take their texts, since the walk
 * reads them as they stand.
 */
#include "untranslated_texts.h"

#include "i18n/translator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

MarkedLanguage::MarkedLanguage(const QString &lang)
{
    bool ok = false;
    // A copy to change freely; it is moved into the translator once marked.
    QHash<QString, QString> table = Translator::loadTable(lang, &ok);
    // Empty entries stay empty, as two marks around nothing would turn a blank text into a
    // non-empty one.
    for (auto it = table.begin(); it != table.end(); ++it)
        if (!it->isEmpty())
            *it = QChar(mark) + *it + QChar(mark);
    // With "uk" the table goes in as "uk-marked", a name apart from the plain language.
    translator->useTable(lang + u"-marked", std::move(table));
}

MarkedLanguage::~MarkedLanguage()
{
    // The language current before is not remembered: English follows, whatever was set.
    translator->setLanguage(QStringLiteral("en"));
}

namespace {

bool hasLetter(const QString &text)
{
    for (const QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

// What a label shows of its text: rich text without its markup.
QString shownText(const QLabel *label)
{
    const QString text = label->text();
    // AutoText leaves the choice to the label, which asks mightBeRichText itself, so the same
    // question is asked here.
    const bool rich = label->textFormat() == Qt::RichText
                   || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString tooltipText(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

} // namespace

QStringList untranslatedTexts(const QWidget *root, const QList<QRegularExpression> &outside)
{
    QStringList found;
    auto check = [&](const QWidget *widget, const QString &text) {
        // One mark anywhere passes the whole text, so a translated phrase joined to a number or a
        // name is not reported.
        if (text.isEmpty() || !hasLetter(text) || text.contains(QChar(MarkedLanguage::mark)))
            return;
        const QString trimmed = text.trimmed();
        // Anchoring makes the pattern cover the whole trimmed text: "Acme" allows " Acme " but not
        // "Acme settings". The pattern's own options, such as ignoring case, are carried over.
        for (const QRegularExpression &allowed : outside)
            if (QRegularExpression(QRegularExpression::anchoredPattern(allowed.pattern()),
                                   allowed.patternOptions())
                    .match(trimmed)
                    .hasMatch())
                return;
        const QString name = widget->objectName().isEmpty() ? QStringLiteral("-")
                                                            : widget->objectName();
        found << name + u" (" + QString::fromLatin1(widget->metaObject()->className()) + u"): "
                     + text;
    };
    QList<const QWidget *> widgets{root};
    for (QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        // Visibility is judged relative to root, so the walk also works on a page not shown yet;
        // root itself is read even when hidden.
        if (widget != root && !widget->isVisibleTo(root))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            check(widget, shownText(label));
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            check(widget, button->text());
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            check(widget, edit->placeholderText());
        check(widget, tooltipText(widget->toolTip()));
        check(widget, widget->accessibleName());
    }
    return found;
}
