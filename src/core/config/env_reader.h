#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// KEY=VALUE lines: blank lines and lines starting with "#" are skipped, an optional "export " prefix
// is dropped, and a value wrapped in matching single or double quotes loses them.
QMap<QString, QString> parseEnv(const QByteArray &text);
