/*
 * Turns the live window size into sizes, text lengths and styles. Each getter asks displayMetrics
 * again, so results are right only for the moment of the call and have to be fetched anew after a
 * resize. Most width rules multiply by a two-decimal multiplier and switch to a fixed value at a
 * threshold; the two need not meet there, so some sizes jump. The colour functions at the end
 * depend on their arguments alone.
 */
#include "styles.h"

#include "call/voip_state.h"
#include "kit/painting/app_colors.h"
#include "kit/painting/display_metrics.h"

#include <algorithm>
#include <charconv>

QSizeF displaySize()
{
    return displayMetrics->size();
}

double displayWidth()
{
    return displaySize().width();
}

double displayHeight()
{
    return displaySize().height();
}

// Cuts rather than rounds: 14.0 / 375 is 0.0373..., its first four characters are "0.03", and the
// result is 0.03. The fraction's shortest text has to be in plain decimal notation, as a cut
// exponent would change the value.
double truncatedMultiplier(double fraction)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, fraction);
    // Text shorter than four characters, such as "0.5", ends where to_chars stopped; beyond that
    // the buffer is uninitialised.
    const char *end = text + std::min<std::ptrdiff_t>(4, written.ptr - text);
    double value = 0;
    std::from_chars(text, end, value);
    return value;
}

// The function-local static makes the text round trip happen once per multiplier, with thread-safe
// initialisation.
#define TPX_MULTIPLIER(name, fraction)                                                             \
    double name()                                                                                  \
    {                                                                                              \
        static const double value = truncatedMultiplier(fraction);                                 \
        return value;                                                                              \
    }

// Different fractions can end up equal: 8 / 375 and 10 / 375 both become 0.02, and 12 / 375 and 14
// / 375 both become 0.03.
TPX_MULTIPLIER(multiplier8px, 8.0 / 375)
TPX_MULTIPLIER(multiplier10px, 10.0 / 375)
TPX_MULTIPLIER(multiplier12px, 12.0 / 375)
TPX_MULTIPLIER(multiplier14px, 14.0 / 375)
TPX_MULTIPLIER(multiplier16px, 16.0 / 375)
TPX_MULTIPLIER(multiplier18px, 18.0 / 375)
TPX_MULTIPLIER(multiplier22px, 22.0 / 375)
TPX_MULTIPLIER(multiplier24px, 24.0 / 375)
TPX_MULTIPLIER(multiplier30px, 30.0 / 375)
TPX_MULTIPLIER(multiplier32px, 32.0 / 375)
TPX_MULTIPLIER(multiplier36px, 36.0 / 375)
TPX_MULTIPLIER(multiplier40px, 40.0 / 375)
TPX_MULTIPLIER(multiplier56px, 56.0 / 375)
TPX_MULTIPLIER(multiplier87px, 78.0 / 375)
TPX_MULTIPLIER(multiplier315px, 315.0 / 375)
TPX_MULTIPLIER(multiplier360px, 0.4625)

#undef TPX_MULTIPLIER

double getFontSizeExtraSmall()
{
    const double w = displayWidth();
    return w < 500 ? w * multiplier10px() : 10;
}

double getFontSizeSmall()
{
    const double w = displayWidth();
    return w < 400 ? w * multiplier12px() : 12;
}

// Stays at 12 up to a width of 400, then grows by 0.03 per pixel: 450 gives 13.5, and from 470 on
// it is 14.
double getFontSizeMedium()
{
    const double w = displayWidth();
    if (w <= 400)
        return 12;
    return w < 470 ? w * multiplier14px() : 14;
}

double getFontSizeLarge()
{
    const double w = displayWidth();
    return w < 400 ? w * multiplier16px() : 16;
}

double getFontSizeExtraLarge()
{
    const double w = displayWidth();
    return w < 450 ? w * multiplier18px() : 18;
}

double getFontSizeDialPad()
{
    const double w = displayWidth();
    return w < 400 ? w * multiplier32px() : 32;
}

double getFontSizeAvatar()
{
    const double w = displayWidth();
    return w < 400 ? w * multiplier36px() : 36;
}

// The multiplier is 0.05, so the size steps from about 19.95 at 399 to 22 at 400.
double getSizeIconSize()
{
    const double w = displayWidth();
    return w < 400 ? w * multiplier22px() : 22;
}

double getSizeTileTitle()
{
    const double w = displayWidth();
    return w < 400 ? w * multiplier56px() : 56;
}

double getSizeCallingBtn()
{
    // Unlike the other sizes this one grows above its threshold.
    const double w = displayWidth();
    return w < 400 ? 40 : w * multiplier40px();
}

// At 340 the product is 340 * 0.08 = 27.2; one pixel wider gives 30.
double getSizeTabMenu()
{
    const double w = displayWidth();
    return w > 340 ? 30 : w * multiplier30px();
}

double getSizeDialerControlBtn()
{
    const double w = displayWidth();
    return w > 440 ? 35 : w * multiplier30px();
}

// Three ranges: 66 below 324, then a fifth of the width (400 gives 80), then 88 from 440 on.
double getButtonSizeDialPad()
{
    const double w = displayWidth();
    if (w < 324)
        return 66;
    return w < 440 ? w * multiplier87px() : 88;
}

double getButtonPaddingDialPad()
{
    const double w = displayWidth();
    if (w < 324)
        return 5;
    return w < 410 ? w * multiplier8px() : 8;
}

// The middle range covers 324 to just under 375 with a factor of 0.84, so the row goes from 224 to
// about 272 at 324.
double getRowSizeDialPad()
{
    const double w = displayWidth();
    if (w < 324)
        return 224;
    return w < 375 ? w * multiplier315px() : 315;
}

double getDialerPadding()
{
    return displayWidth() * multiplier14px();
}

double getCrmBtnPadding()
{
    return displayWidth() * multiplier24px();
}

// The full width below 390, four fifths from there on: 389 stays 389, while 390 gives 312.
double getDialerWidth()
{
    // A plain factor, not one of the multipliers.
    const double w = displayWidth();
    return w < 390 ? w : w * 0.8;
}

double getDividerHeight()
{
    return displayWidth() > 375 ? 16 : 8;
}

// Depends on the height, unlike the width rules: 710 * 0.46 = 326.6, and from 750 on it is 367.
double getModalHeight()
{
    const double h = displayHeight();
    return h >= 750 ? 367 : h * multiplier360px();
}

bool isShowAvatarInMessage()
{
    return displayWidth() > 420;
}

// At 320 the product 19.2 becomes 19 characters; from 400 on the limit is 35.
int getEllipsisFullName()
{
    const double w = displayWidth();
    return w < 400 ? int(w * multiplier24px()) : 35;
}

int getEllipsisContactLength()
{
    const double w = displayWidth();
    return w < 400 ? int(w * multiplier30px()) : 40;
}

int getEllipsisCallStatusLength()
{
    const double w = displayWidth();
    return w < 400 ? int(w * multiplier14px()) : 40;
}

// Has no upper limit: a width of 600 gives 600 * 0.08 = 48 characters.
int getEllipsisLinkLength()
{
    return int(displayWidth() * multiplier32px());
}

int getEllipsisLengthName()
{
    return int(displayWidth() * multiplier30px());
}

// The multiplier doubles at 550: 540 * 0.03 gives 16 characters, 560 * 0.06 gives 33.
int getEllipsisLengthFile()
{
    const double w = displayWidth();
    return int(w < 550 ? w * multiplier14px() : w * multiplier24px());
}

// No colour is set here, unlike in the settings styles. The font size is fixed when the style is
// made, so a kept style does not follow the window.
TextStyle getTextStyleForTabsIndicator()
{
    return {QStringLiteral("Open Sans"), getFontSizeMedium(), 400, 0.25, std::nullopt};
}

TextStyle getTextStyleForSettingsTitle()
{
    return {QStringLiteral("Open Sans"), getFontSizeLarge(), 600, 0.1,
            QColor::fromRgba(AppColors::black85)};
}

TextStyle getTextStyleForSettingsSubTitle()
{
    return {QStringLiteral("Open Sans"), getFontSizeMedium(), 400, 0.1,
            QColor::fromRgba(AppColors::black85)};
}

TextStyle getTextStyleForSettingsBtn()
{
    return {QStringLiteral("Open Sans"), getFontSizeMedium(), 400, 0.1, QColor(Qt::white)};
}

// An unknown kind, an empty text or another letter case gets the last colour.
QColor getVantrelColor(const QString &kind)
{
    if (kind == u"Visits")
        return QColor::fromRgba(0xFFCBEFFF);
    if (kind == u"Term")
        return QColor::fromRgba(0xFFECDDFF);
    if (kind == u"Referrer")
        return QColor::fromRgba(0xFFFFE5A0);
    if (kind == u"Campaign")
        return QColor::fromRgba(0xFFCBDAFF);
    if (kind == u"Source")
        return QColor::fromRgba(0xFFFFCBF0);
    return QColor::fromRgba(0xFFBCED95);
}

QString getUserIconNumber(const QString &text)
{
    return text.isEmpty() ? QString() : text.right(1);
}

// No active call and the init status both end at white. With no default label, a status added
// later would also turn white, and compilers can warn about the missing case.
QColor getScreenBgColor(const VoIPState &state)
{
    if (!state.activeCall)
        return QColor(Qt::white);
    switch (state.activeCall->extendedStatus) {
    case ExtendedCallStatuses::progress:
        return QColor::fromRgba(0xFF59B75C);
    case ExtendedCallStatuses::incoming:
    case ExtendedCallStatuses::outgoing:
    case ExtendedCallStatuses::connecting:
        return QColor::fromRgba(0xFF2F80ED);
    case ExtendedCallStatuses::ended:
    case ExtendedCallStatuses::declined:
    case ExtendedCallStatuses::busy:
        return QColor::fromRgba(0xFF4FA352);
    case ExtendedCallStatuses::init:
        break;
    }
    return QColor(Qt::white);
}

// fromRgba() keeps the alpha byte: 0xE5 is about 90 % opaque, 0x26 about 15 %.
QColor getCallerColor(const VoIPState &state)
{
    if (state.activeCall && state.activeCall->extendedStatus == ExtendedCallStatuses::declined)
        return QColor::fromRgba(0xE5EB5757);
    return QColor::fromRgba(0x26000000);
}
