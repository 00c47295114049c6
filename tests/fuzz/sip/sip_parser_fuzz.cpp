// libFuzzer target for the SIP message parser and the header grammars built on it.
#include "sip/sip_address.h"
#include "sip/sip_digest.h"
#include "sip/sip_log.h"
#include "sip/sip_message.h"
#include "sip/sip_uri.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// Runs arbitrary bytes through the SIP parsers; results are thrown away, so only a crash, a hang
// or a sanitizer report counts as a finding. Input that is no message is tried as a URI and as an
// address. A parsed message has its accessors called and its headers parsed, and what was parsed
// is written out and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto message = SipMessage::parse(input);
    if (!message) {
        (void)SipUri::parse(QString::fromUtf8(input));
        (void)SipAddress::parse(QString::fromUtf8(input));
        return 0;
    }
    (void)message->hasMandatoryHeaders();
    (void)message->topViaBranch();
    (void)message->fromTag();
    (void)message->toTag();
    for (const auto &header : message->headers()) {
        (void)message->headerValues(header.name);
        if (const auto address = SipAddress::parse(header.value))
            (void)SipAddress::parse(address->toString());
        (void)SipDigest::parseChallenge(header.value);
    }
    if (const auto uri = SipUri::parse(message->requestUri()))
        (void)SipUri::parse(uri->toString());
    (void)maskSipSecrets(QString::fromUtf8(message->toBytes()));
    (void)SipMessage::parse(message->toBytes());
    return 0;
}
