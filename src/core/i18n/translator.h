#pragma once

#include "app/lazy.h"

#include <QHash>
#include <QMap>
#include <QString>

// Translation tables, one per language code, keyed by the English text (plus a few named keys).
// tr() falls back to the key itself; "{name}" placeholders take the named arguments.
class Translator final
{
public:
    // Loads the table of lang from ":/assets/translations/<lang>.json"; false when there is none.
    bool setLanguage(const QString &lang);
    [[nodiscard]] QString language() const { return m_language; }
    [[nodiscard]] QString translate(const QString &key, const QMap<QString, QString> &args = {}) const;

private:
    QString m_language;
    QHash<QString, QString> m_table;
};

extern Lazy<Translator> translator;

// The text of key in the current language, with the named arguments filled in.
QString tr(const QString &key, const QMap<QString, QString> &args = {});
