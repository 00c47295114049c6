#include "logging/log_sanitizer.h"
#include "printers.h"
#include "sip/sip_log.h"

#include <gtest/gtest.h>

namespace {

const QString kMessage
    = QStringLiteral("REGISTER sip:example.org SIP/2.0\r\n"
                     "Authorization: Digest username=\"101\", realm=\"r\",\r\n"
                     "  nonce=\"n\", response=\"0123456789abcdef\"\r\n"
                     "proxy-authorization : Digest username=\"101\", response=\"fedcba\"\r\n"
                     "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"
                     "Content-Length: 0\r\n\r\n");

TEST(SipLog, MasksCredentialsWithTheirFoldedLines)
{
    const QString masked = maskSipSecrets(kMessage);
    EXPECT_FALSE(masked.contains(u"response="));
    EXPECT_FALSE(masked.contains(u"nonce=\"n\", response"));
    EXPECT_TRUE(masked.contains(u"Authorization: ***\r\n"));
    EXPECT_TRUE(masked.contains(u"proxy-authorization : ***\r\n"));
    // Challenges hold no secret and stay readable.
    EXPECT_TRUE(masked.contains(u"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\""));
    EXPECT_TRUE(masked.startsWith(u"REGISTER sip:example.org SIP/2.0\r\n"));
}

// The application logger masks "Authorization:" values on its own too; a folded continuation is
// beyond it, which is why the user agent masks its traces before they reach it.
TEST(SipLog, ApplicationSanitizerMasksAuthorizationLines)
{
    const QString sanitized = sanitizeForLog(kMessage);
    EXPECT_TRUE(sanitized.contains(u"Authorization: ***"));
    EXPECT_FALSE(sanitized.contains(u"fedcba"));
    EXPECT_FALSE(sanitizeForLog(maskSipSecrets(kMessage)).contains(u"response="));
}

} // namespace
