#pragma once

#include "sip_grammar.h"
#include "sip_uri.h"

#include <QString>
#include <optional>

// A name-addr or addr-spec with header parameters, as in From, To, Contact, Route, Record-Route,
// Refer-To and Referred-By: "Display" <sip:user@host;uri-param>;tag=abc.
class SipAddress
{
public:
    SipAddress() = default;
    explicit SipAddress(SipUri uri, QString displayName = {});

    static std::optional<SipAddress> parse(QStringView text);

    [[nodiscard]] const SipUri &uri() const { return m_uri; }
    SipUri &uri() { return m_uri; }
    [[nodiscard]] QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &name) { m_displayName = name; }

    [[nodiscard]] const SipGrammar::Params &params() const { return m_params; }
    [[nodiscard]] std::optional<QString> param(QStringView name) const;
    void setParam(const QString &name, const QString &value = {});
    void removeParam(QStringView name);
    [[nodiscard]] QString tag() const { return param(u"tag").value_or(QString()); }

    // Always the name-addr form (angle brackets), the display name quoted.
    [[nodiscard]] QString toString() const;

private:
    QString m_displayName;
    SipUri m_uri;
    SipGrammar::Params m_params;
};
