#pragma once

#include "app/lazy.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// Translation tables, one per supported language ("en", "ru", "uk", "bg", "pl"), compiled in from
// assets/translations, keyed by the English text (plus a few named keys). i18n() falls back to the
// key itself (there are no fallback tables); "{name}" placeholders take the named arguments.
// The settings hold the language: this layer never saves one.
class Translator final : public QObject
{
    Q_OBJECT
public:
    static QStringList supportedLanguages();
    // The supported language of a language code or locale name ("uk_UA", "uk-UA" and "uk" give
    // "uk"; the country part is ignored), or an empty text.
    static QString supportedLanguageOf(const QString &name);

    // Start-up, before the settings are read: the system's locale and whether a language was
    // saved in the preferences before.
    void initialize(bool languageSavedBefore, const QLocale &systemLocale = QLocale::system());
    // The settings' language becomes the start and fallback language and picks the current one:
    // it is the start language unless a language was saved before, in which case the system's
    // locale decides among the supported languages, and the start language stands in.
    void start(const QString &startLanguage);

    // Makes lang (a supported language) current; false, and nothing changes, for any other text
    // or when its table cannot be read.
    bool setLanguage(const QString &lang);
    // Makes a table that is not compiled in current under the name lang (tests).
    void useTable(const QString &lang, QHash<QString, QString> table);
    [[nodiscard]] QString language() const { return m_language; }
    [[nodiscard]] QString fallbackLanguage() const { return m_fallbackLanguage; }
    // The locale of the current language, for month and day names: the system's locale may
    // speak another language than the one chosen here.
    [[nodiscard]] QLocale locale() const;
    [[nodiscard]] QString translate(const QString &key,
                                    const QMap<QString, QString> &args = {}) const;

    // The table of lang as compiled in, or an empty table.
    static QHash<QString, QString> loadTable(const QString &lang, bool *ok = nullptr);

Q_SIGNALS:
    void languageChanged(const QString &language);

private:
    QString m_language;
    QString m_fallbackLanguage = QStringLiteral("en");
    bool m_languageSavedBefore = false;
    QLocale m_systemLocale = QLocale::system();
    QHash<QString, QString> m_table;
};

extern Lazy<Translator> translator;

// The text of key in the current language, with the named arguments filled in.
QString i18n(const QString &key, const QMap<QString, QString> &args = {});
// The same for a literal key (UTF-8 or UTF-16), so i18n("Online") reads as the table's key.
QString i18n(const char *key, const QMap<QString, QString> &args = {});
QString i18n(const char16_t *key, const QMap<QString, QString> &args = {});
