#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class QWidget;

// Makes a marked copy of a language's table current while it lives: each translation is wrapped
// in invisible separators (U+2063), so the page still reads as that language on a screenshot,
// and a text shown without the marks did not come from a translation table: either it never went
// through i18n() or its key is missing from the table.
class MarkedLanguage
{
public:
    explicit MarkedLanguage(const QString &lang = QStringLiteral("uk"));
    ~MarkedLanguage();
    MarkedLanguage(const MarkedLanguage &) = delete;
    MarkedLanguage &operator=(const MarkedLanguage &) = delete;

    static constexpr char16_t mark = u'\u2063';
};

// The texts a person sees under root that carry no translation mark: label and button texts,
// placeholders, tooltips and accessible names of visible widgets, as "objectName (Class): text".
// Texts without a letter, and texts matching one of outside (whole match: host names, SIP
// logins, addresses, version numbers, product names), are not counted.
QStringList untranslatedTexts(const QWidget *root, const QList<QRegularExpression> &outside = {});
