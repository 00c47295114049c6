#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The account's staff as the service's staff directory lists it.

enum class EmployeeStatus { online, offline };

enum class EmployeeContactType { sip, outerSip, phone, unknown };

struct EmployeeContact
{
    EmployeeContactType type = EmployeeContactType::unknown;
    QString direction;

    // The type must be one of "sip", "outerSip", "phone", "unknown" exactly (case included);
    // any other text throws AppError (an unexpected value, not a type error).
    static EmployeeContact fromJson(const nlohmann::ordered_json &json);
    friend bool operator==(const EmployeeContact &, const EmployeeContact &) = default;
};

struct EmployeeContacts
{
    QList<EmployeeContact> main;
    QList<EmployeeContact> additional;

    static EmployeeContacts fromJson(const nlohmann::ordered_json &json);
    friend bool operator==(const EmployeeContacts &, const EmployeeContacts &) = default;
};

struct Employee
{
    QString staffId;
    EmployeeStatus status = EmployeeStatus::offline;
    QString fio;
    QString email;
    std::optional<QString> nexaId;
    QString extensionNumber;
    EmployeeContacts directions;
    QStringList departments;
    bool isMe = false;

    // isMe when the decimal text of the signed-in user's staff id equals "staffId".
    static Employee fromJson(const nlohmann::ordered_json &json, qint64 myStaffId);

    [[nodiscard]] QString initials() const;
    [[nodiscard]] bool hasMainContacts() const { return !directions.main.isEmpty(); }
    [[nodiscard]] bool hasAdditionalContacts() const { return !directions.additional.isEmpty(); }
    [[nodiscard]] bool isOnline() const { return status == EmployeeStatus::online; }

    friend bool operator==(const Employee &, const Employee &) = default;
};

struct Department
{
    QString id;
    QString name;
    QString projectId;
    QString extensionNumber;

    static Department fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] QString initials() const;
    friend bool operator==(const Department &, const Department &) = default;
};
