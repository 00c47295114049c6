/*
 * Builds request addresses from the current stage's API base, a path taken as given and an encoded
 * query.
 */
#include "api_url.h"

#include "config/app_config.h"

#include <QUrl>

namespace {
QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
} // namespace

QString apiUrl(const QString &path, const QList<QPair<QString, QString>> &query)
{
    QString url = appConfig->stage().apiBase + path;
    // The pair a, b&c gives "?a=b%26c".
    for (qsizetype i = 0; i < query.size(); ++i)
        url += (i == 0 ? u'?' : u'&') + encode(query[i].first) + u'=' + encode(query[i].second);
    return url;
}
