#include "login/form_inputs/stun_server.h"

#include "i18n/translator.h"
#include "settings/voip_settings.h"

#include <QRegularExpression>

std::optional<STUNServerValidationError> validateSTUNServer(const QString &value)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"((?:[A-Za-z0-9][A-Za-z0-9-]+\.)(?:[A-Za-z0-9-]+\.)+[A-Za-z0-9]{1,3}:\d{1,5})"));
    if (value.isEmpty())
        return std::nullopt;
    if (value.size() < 3)
        return STUNServerValidationError::min;
    if (value.size() > 253)
        return STUNServerValidationError::max;
    if (!pattern.match(value).hasMatch() || !VoIPSettings::stunAddressOf(value))
        return STUNServerValidationError::invalid;
    return std::nullopt;
}

QString STUNServerValidationErrorExtension::text(STUNServerValidationError error)
{
    switch (error) {
    case STUNServerValidationError::min:
        return i18n("STUN server is too short");
    case STUNServerValidationError::max:
        return i18n("STUN server is too long");
    case STUNServerValidationError::invalid:
        return i18n("STUN server is wrong format");
    }
    return {};
}
