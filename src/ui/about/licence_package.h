#pragma once

#include <QList>
#include <QString>
#include <optional>

// One library the application is built from, with its licence text.
struct LicencePackage
{
    QString name;
    QString description;
    std::optional<QString> homepage;
    std::optional<QString> repository;
    QStringList authors;
    QString version;
    QString licence;
    bool isMarkdown = false;
    bool isSdk = false;
    bool isDirectDependency = true;
};

// The built-in list, in display order.
const QList<LicencePackage> &licensesList();

// The name as a card title: the first character upper-cased when it has an upper case.
QString licenceTitle(const QString &name);
