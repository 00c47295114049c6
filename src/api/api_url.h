#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The address of a request: the stage's API base followed by path and, when given, a query whose
// names and values are percent-encoded (a value from outside cannot add members or change the
// path).
QString apiUrl(const QString &path, const QList<QPair<QString, QString>> &query = {});
