#pragma once

#include "sandbox_http_message.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <optional>
#include <QString>
#include <nlohmann/json.hpp>

class SandboxApi;

// The service's staff directory and its own CRM (the mini-CRM) as the sandbox plays them.
//
// Staff: "getProjectStaffList" and "getDepartments" on "/tpx-api-v3" from ":/sandbox/staff.json";
// the gateway checks "auth-key" against the account. The far-end phone's numbers are employees, so
// a transfer to them reaches the far-end phone.
//
// Mini-CRM under "/mini-crm/api": POST /login {"id", "apitoken"} gives a bearer token that lapses
// after the token life (3600 s; the service's clock); the contacts of the token's accounts are
// listed (50 a page, searched in the name and the directions, any case), read, created (POST),
// replaced (PUT) and deleted while the sandbox runs. A lapsed or unknown token is answered 401.
// The book is seeded with 10,000 generated clients after a few hand-made ones.
//
// Control commands:
//   GET  /control/mini-crm                    counts, token life, the next id
//   GET  /control/mini-crm/contact?id=N       one stored client as the API shows it
//   POST /control/mini-crm/token-life {"seconds"}   the life of tokens given from now on
//   POST /control/mini-crm/revoke             every token given so far is refused from now on
//   POST /control/mini-crm/reset              the seeded book again, no tokens
//   POST /control/staff/status {"staffId", "online"}  an employee's status
class SandboxContacts
{
public:
    using Json = nlohmann::ordered_json;

    static void install(SandboxApi &api);

    explicit SandboxContacts(SandboxApi &api);

    // How many generated clients follow the hand-made ones.
    static constexpr int kGeneratedClients = 10000;

    SandboxHttpResponse staff(const Json &envelope, bool departments);
    SandboxHttpResponse login(const SandboxHttpRequest &request);
    SandboxHttpResponse contacts(const SandboxHttpRequest &request);
    SandboxHttpResponse control(const SandboxHttpRequest &request);

    // A client as the API shows it; none when there is no such client.
    std::optional<Json> clientJson(qint64 id);

private:
    struct Token
    {
        qint64 userId = 0;
        qint64 expiresAt = 0; // the service's clock, seconds
    };
    void reset();
    void seedClients();
    void ensureSeeded();
    // The project the request may act on, or the refusal.
    std::optional<qint64> authorise(const SandboxHttpRequest &request, SandboxHttpResponse &refusal);
    SandboxHttpResponse list(qint64 projectId, const SandboxHttpRequest &request);
    // Writes body's name and directions into client (a PUT keeps only the directions it names).
    bool applyBody(Json &client, const Json &body, qint64 projectId, QString &error);
    [[nodiscard]] Json direction(qint64 id, const QString &type, const QString &name,
                                 const QString &value);

    SandboxApi &m_api;
    Json m_staff;
    // Hand-made, created and changed clients as the API shows them; the generated ones are made
    // from their compact form until they change.
    QMap<qint64, Json> m_clients;
    QSet<qint64> m_removed;
    qint64 m_nextClientId = 1;
    qint64 m_nextDirectionId = 1;
    QHash<QString, Token> m_tokens;
    qint64 m_tokenLife = 3600;
    bool m_seeded = false;
};
