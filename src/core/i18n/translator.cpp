/*
 * Keeps one current translation table and looks texts up in it, filling "{name}" placeholders on
 * the way out. initialize() only records the system's locale and the saved flag, and start() then
 * reads both to pick the language, so they have to run in that order. Language changes replace the
 * table and the name together before languageChanged is emitted. The i18n() overloads all end in
 * translate() on the shared translator.
 */
#include "translator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

Lazy<Translator> translator;

QStringList Translator::supportedLanguages()
{
    return {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("uk"), QStringLiteral("bg"),
            QStringLiteral("pl")};
}

QString Translator::supportedLanguageOf(const QString &name)
{
    // The lower-casing lets "PL_pl" match "pl". The C locale's name gives "c", which is not
    // supported, so such a system leaves the start language in place.
    QString code = name.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    return supportedLanguages().contains(code) ? code : QString();
}

void Translator::initialize(bool languageSavedBefore, const QLocale &systemLocale)
{
    m_languageSavedBefore = languageSavedBefore;
    m_systemLocale = systemLocale;
}

void Translator::start(const QString &startLanguage)
{
    const QString start = supportedLanguageOf(startLanguage);
    m_fallbackLanguage = start.isEmpty() ? QStringLiteral("en") : start;
    QString chosen = m_fallbackLanguage;
    if (m_languageSavedBefore) {
        const QString system = supportedLanguageOf(m_systemLocale.name());
        if (!system.isEmpty())
            chosen = system;
    }
    // With a start language of "ru" and a system locale of "pl_PL", a saved language makes "pl"
    // the first try and "ru" the second if the Polish table cannot be loaded.
    if (!setLanguage(chosen) && chosen != m_fallbackLanguage)
        setLanguage(m_fallbackLanguage);
}

QHash<QString, QString> Translator::loadTable(const QString &lang, bool *ok)
{
    if (ok)
        *ok = false;
    // Only a supported code ever reaches the resource path: the language comes from settings
    // that may have been uploaded by another machine.
    if (!supportedLanguages().contains(lang))
        return {};
    QFile file(u":/assets/translations/" + lang + u".json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return {};
    QHash<QString, QString> table;
    const QJsonObject o = doc.object();
    // Entries that are not strings are skipped, so their keys show as themselves. ok tells a
    // readable object without entries from a failed load, as both give an empty table.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
    if (ok)
        *ok = true;
    return table;
}

bool Translator::setLanguage(const QString &lang)
{
    bool ok = false;
    QHash<QString, QString> table = loadTable(lang, &ok);
    if (!ok)
        return false;
    // The new table is stored only after a successful load and before the signal, so receivers
    // that call i18n() already get the new texts. Setting the same language again reloads its
    // table silently.
    m_table = std::move(table);
    const bool changed = m_language != lang;
    m_language = lang;
    if (changed)
        Q_EMIT languageChanged(m_language);
    return true;
}

QLocale Translator::locale() const
{
    // A test table's made-up name falls back to English rather than to the C locale.
    const QLocale chosen(m_language);
    // An empty name, as before the first language is set, is tested separately and also gives US
    // English.
    return m_language.isEmpty() || chosen.language() == QLocale::C
               ? QLocale(QLocale::English, QLocale::UnitedStates)
               : chosen;
}

void Translator::useTable(const QString &lang, QHash<QString, QString> table)
{
    m_table = std::move(table);
    const bool changed = m_language != lang;
    m_language = lang;
    if (changed)
        Q_EMIT languageChanged(m_language);
}

QString Translator::translate(const QString &key, const QMap<QString, QString> &args) const
{
    const QString text = m_table.value(key, key);
    if (args.isEmpty())
        return text;
    // One pass over the text, so an argument that itself looks like "{name}" stays as it is.
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'{', at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open + 1);
        // Without a closing brace the rest is copied as it is.
        if (close < 0) {
            out += QStringView(text).mid(at);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        out += QStringView(text).mid(at, open - at);
        const auto arg = args.constFind(name);
        if (arg != args.constEnd()) {
            out += *arg;
            at = close + 1;
        } else {
            // For an unknown name only the "{" is copied and the search resumes right after it. In
            // "{{name}" the first try reads "{name", which matches nothing, and the second finds
            // "name".
            out += u'{';
            at = open + 1;
        }
    }
    return out;
}

QString i18n(const QString &key, const QMap<QString, QString> &args)
{
    return translator->translate(key, args);
}

QString i18n(const char *key, const QMap<QString, QString> &args)
{
    return translator->translate(QString::fromUtf8(key), args);
}

QString i18n(const char16_t *key, const QMap<QString, QString> &args)
{
    return translator->translate(QString::fromUtf16(key), args);
}
