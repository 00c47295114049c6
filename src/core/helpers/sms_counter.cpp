#include "sms_counter.h"

namespace {

// The basic table of GSM 03.38 (the escape code 0x1B left out: it only introduces the
// extension table).
const QString &basicTable()
{
    static const QString table = QStringLiteral(
        "@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
        "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà");
    return table;
}

// The extension table: each is sent as the escape code and one more septet.
const QString &extensionTable()
{
    static const QString table = QStringLiteral("\f^{}\\[~]|€");
    return table;
}

int partsFor(int length, int single, int multi)
{
    if (length == 0)
        return 0;
    if (length <= single)
        return 1;
    return (length + multi - 1) / multi;
}

} // namespace

QString SmsCount::label() const
{
    return QString::number(length) + u'/' + QString::number(parts) + QStringLiteral(" SMS");
}

namespace sms_counter {

SmsCount count(const QString &text)
{
    SmsCount result;
    int septets = 0;
    for (const QChar c : text) {
        if (basicTable().contains(c)) {
            septets += 1;
        } else if (extensionTable().contains(c)) {
            septets += 2;
        } else {
            result.gsm = false;
            break;
        }
    }
    if (result.gsm) {
        result.length = septets;
        result.parts = partsFor(septets, 160, 153);
    } else {
        result.length = int(text.size());
        result.parts = partsFor(result.length, 70, 67);
    }
    return result;
}

} // namespace sms_counter
