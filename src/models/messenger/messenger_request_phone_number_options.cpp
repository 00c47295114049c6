/*
 * Lists the languages for a phone number request and picks the text for one by exact comparison of
 * its name. The names in options() and the branches of getMessage have to stay in step, since a
 * name without a branch throws.
 */
#include "messenger_request_phone_number_options.h"

#include "logging/app_error.h"

namespace RequestPhoneNumberOptions {

QStringList options()
{
    return {QStringLiteral("English"), QStringLiteral("Ukrainian"), QStringLiteral("Bulgarian"),
            QStringLiteral("Russian")};
}

QString getMessage(const QString &option)
{
    const QString english
        = QStringLiteral("Please, press the button in the chat menu to share your contact info");
    // Bulgarian shares the English text, so each name from options() has a branch and none reaches
    // the throw.
    if (option == u"English" || option == u"Bulgarian")
        return english;
    if (option == u"Ukrainian")
        return QStringLiteral("Будь ласка, натисніть на кнопку в меню чату, щоб поділитися "
                              "вашими контактними даними");
    if (option == u"Russian")
        return QStringLiteral("Пожалуйста, нажмите на кнопку в меню чата, чтобы поделиться "
                              "вашими контактными данными");
    throw AppError(QStringLiteral("Unknown option: ") + option);
}

} // namespace RequestPhoneNumberOptions
