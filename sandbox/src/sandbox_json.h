#pragma once

#include <QCryptographicHash>
#include <QString>
#include <nlohmann/json.hpp>

// Small readers and checks every sandbox endpoint shares.
namespace sandbox_json {

using Json = nlohmann::ordered_json;

// The text of a JSON string, or an empty text for any other value.
QString text(const Json &value);
// Lower-case hex of the digest of data.
QString hex(QCryptographicHash::Algorithm algorithm, const QByteArray &data);
// Compares every character so the time taken does not tell how much matched.
bool sameText(const QString &a, const QString &b);
// {"id": "1", "method", "params"} exactly, in that order, params a map.
bool isPlainEnvelope(const Json &envelope);

} // namespace sandbox_json
