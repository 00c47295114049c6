/*
 * Reads JSON text, hashes data, compares strings and checks the plain request envelope, without
 * keeping state.
 */
#include "sandbox_json.h"

namespace sandbox_json {

QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString hex(QCryptographicHash::Algorithm algorithm, const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, algorithm).toHex());
}

bool sameText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    int diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

bool isPlainEnvelope(const Json &envelope)
{
    // The size check makes the two iterator steps below valid; ordered_json keeps the sender's
    // order, so swapped members fail, as does a numeric id.
    if (!envelope.is_object() || envelope.size() != 3)
        return false;
    auto it = envelope.begin();
    if (it.key() != "id" || *it != "1")
        return false;
    ++it;
    if (it.key() != "method" || !it->is_string())
        return false;
    ++it;
    return it.key() == "params" && it->is_object();
}

} // namespace sandbox_json
