/*
 * Turns a JSON file into users with their logins, SIP passwords and accounts, and answers lookups
 * on them. load is all or nothing: a seed comes back complete or not at all. user and account scan
 * linearly and return pointers into the seed's own data, so such a pointer must not outlive the
 * seed.
 */
#include "sandbox_seed.h"

#include <QFile>

std::optional<SandboxSeed> SandboxSeed::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const Json root
        = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    // at() throws on a missing key and get() on a wrong type; both land in the catch below and
    // drop the partly filled seed.
    try {
        SandboxSeed seed;
        seed.m_realm = QString::fromStdString(root.at("realm").get<std::string>());
        for (const Json &u : root.at("users")) {
            User user;
            user.login = QString::fromStdString(u.at("login").get<std::string>());
            user.ha1 = QString::fromStdString(u.at("ha1").get<std::string>()).toLower();
            for (const auto &[sip, password] : u.at("sipPasswords").items())
                user.sipPasswords.insert(QString::fromStdString(sip),
                                         QString::fromStdString(password.get<std::string>()));
            user.accounts = u.at("accounts");
            seed.m_users << user;
        }
        // Optional, unlike the realm and users: a missing status becomes {}.
        seed.m_projectStatus = root.value("projectStatus", Json::object());
        return seed;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

const SandboxSeed::User *SandboxSeed::user(const QString &login) const
{
    for (const User &u : m_users)
        if (u.login == login)
            return &u;
    return nullptr;
}

const SandboxSeed::Json *SandboxSeed::account(qint64 projectId) const
{
    for (const User &u : m_users)
        for (const Json &a : u.accounts)
            if (a.value("id", qint64(-1)) == projectId)
                return &a;
    return nullptr;
}

// The login must be listed by an enabled account and also have a password; a disabled account is
// skipped without ending the search.
std::optional<QString> SandboxSeed::User::usableSipPassword(const QString &sip) const
{
    for (const Json &account : accounts) {
        if (!account.value("tpxProductEnabled", false))
            continue;
        for (const Json &s : account.value("sipForTpx", Json::array())) {
            if (s.is_string() && QString::fromStdString(s.get<std::string>()) == sip
                && sipPasswords.contains(sip))
                return sipPasswords.value(sip);
        }
    }
    return std::nullopt;
}
