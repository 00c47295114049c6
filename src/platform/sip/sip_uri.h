#pragma once

#include "sip_grammar.h"

#include <QString>
#include <optional>

// A sip: or sips: URI (RFC 3261 section 19.1). The user part, parameter values and header values
// are held unescaped; toString() escapes them, so text from outside can never change the URI's
// structure.
class SipUri
{
public:
    SipUri() = default;
    SipUri(QString user, QString host, int port = 0);

    static std::optional<SipUri> parse(QStringView text);

    [[nodiscard]] bool isValid() const { return !m_host.isEmpty(); }
    [[nodiscard]] QString scheme() const { return m_scheme; }
    void setScheme(const QString &scheme) { m_scheme = scheme; }
    [[nodiscard]] QString user() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    [[nodiscard]] QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    // 0 when the URI names no port.
    [[nodiscard]] int port() const { return m_port; }
    void setPort(int port) { m_port = port; }

    [[nodiscard]] const SipGrammar::Params &params() const { return m_params; }
    [[nodiscard]] std::optional<QString> param(QStringView name) const;
    void setParam(const QString &name, const QString &value = {});
    void removeParam(QStringView name);

    [[nodiscard]] const SipGrammar::Params &headers() const { return m_headers; }
    void addHeader(const QString &name, const QString &value);
    void clearHeaders() { m_headers.clear(); }

    [[nodiscard]] QString toString() const;
    // "host" or "host:port".
    [[nodiscard]] QString hostPort() const;

    // Equal in scheme, user, host and port (parameters and headers are not compared).
    [[nodiscard]] bool sameAddress(const SipUri &other) const;

private:
    QString m_scheme = QStringLiteral("sip");
    QString m_user;
    QString m_password;
    QString m_host;
    int m_port = 0;
    SipGrammar::Params m_params;
    SipGrammar::Params m_headers;
};
