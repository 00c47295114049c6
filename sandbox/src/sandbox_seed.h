#pragma once

#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The demo data the sandbox serves: users (a login, the stored digest of "login:realm:password",
// the SIP passwords of their SIP logins and their accounts as the sign-in answer carries them) and
// the project status answer.
class SandboxSeed
{
public:
    using Json = nlohmann::ordered_json;

    struct User
    {
        QString login;
        QString ha1; // lower-case hex MD5 of "login:realm:password"
        QMap<QString, QString> sipPasswords;
        Json accounts; // list of account objects

        // The password of a SIP login of an account whose product is on, or none.
        [[nodiscard]] std::optional<QString> usableSipPassword(const QString &sip) const;
    };

    // The built-in demo data (":/sandbox/demo.json"), or a file in the same format.
    static std::optional<SandboxSeed> load(const QString &path
                                           = QStringLiteral(":/sandbox/demo.json"));

    [[nodiscard]] QString realm() const { return m_realm; }
    [[nodiscard]] const User *user(const QString &login) const;
    [[nodiscard]] const QList<User> &users() const { return m_users; }
    [[nodiscard]] const Json &projectStatus() const { return m_projectStatus; }
    // The account (of any user) whose id is projectId, or null.
    [[nodiscard]] const Json *account(qint64 projectId) const;

private:
    QString m_realm;
    QList<User> m_users;
    Json m_projectStatus;
};
