#include "translator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

Lazy<Translator> translator;

bool Translator::setLanguage(const QString &lang)
{
    QFile file(u":/assets/translations/" + lang + u".json");
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    QHash<QString, QString> table;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
    m_table = std::move(table);
    m_language = lang;
    return true;
}

QString Translator::translate(const QString &key, const QMap<QString, QString> &args) const
{
    QString text = m_table.value(key, key);
    for (auto it = args.begin(); it != args.end(); ++it)
        text.replace(u'{' + it.key() + u'}', it.value());
    return text;
}

QString tr(const QString &key, const QMap<QString, QString> &args)
{
    return translator->translate(key, args);
}
