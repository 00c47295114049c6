#pragma once

#include "kit/painting/text_style.h"

#include <QColor>
#include <QSizeF>
#include <QString>

class VoIPState;

// Sizes, font sizes and ellipsis lengths of every screen, computed from the current window size
// (the window is resizable between 320 and 600 logical pixels of width). Below a threshold a size
// scales with the width, above it the size is fixed. All results are logical pixels, except the
// ellipsis lengths (characters).

[[nodiscard]] QSizeF displaySize();
[[nodiscard]] double displayWidth();
[[nodiscard]] double displayHeight();

// A stored fraction turned into its multiplier: the first four characters of the fraction's
// shortest decimal text, read back (for these fractions: truncation to two decimals).
[[nodiscard]] double truncatedMultiplier(double fraction);

// The sixteen multipliers, each computed at its first use and kept for the process.
[[nodiscard]] double multiplier8px();
[[nodiscard]] double multiplier10px();
[[nodiscard]] double multiplier12px();
[[nodiscard]] double multiplier14px();
[[nodiscard]] double multiplier16px();
[[nodiscard]] double multiplier18px();
[[nodiscard]] double multiplier22px();
[[nodiscard]] double multiplier24px();
[[nodiscard]] double multiplier30px();
[[nodiscard]] double multiplier32px();
[[nodiscard]] double multiplier36px();
[[nodiscard]] double multiplier40px();
[[nodiscard]] double multiplier56px();
[[nodiscard]] double multiplier87px(); // 78/375: the name and the fraction do not match
[[nodiscard]] double multiplier315px();
[[nodiscard]] double multiplier360px(); // a fraction of the window height

// Font sizes.
[[nodiscard]] double getFontSizeExtraSmall();
[[nodiscard]] double getFontSizeSmall();
[[nodiscard]] double getFontSizeMedium();
[[nodiscard]] double getFontSizeLarge();
[[nodiscard]] double getFontSizeExtraLarge();
[[nodiscard]] double getFontSizeDialPad();
[[nodiscard]] double getFontSizeAvatar();

// Sizes and paddings.
[[nodiscard]] double getSizeIconSize();
[[nodiscard]] double getSizeTileTitle();
[[nodiscard]] double getSizeCallingBtn();
[[nodiscard]] double getSizeTabMenu();
[[nodiscard]] double getSizeDialerControlBtn();
[[nodiscard]] double getButtonSizeDialPad();
[[nodiscard]] double getButtonPaddingDialPad();
[[nodiscard]] double getRowSizeDialPad();
[[nodiscard]] double getDialerPadding();
[[nodiscard]] double getCrmBtnPadding();
[[nodiscard]] double getDialerWidth();
[[nodiscard]] double getDividerHeight();
[[nodiscard]] double getModalHeight();
[[nodiscard]] bool isShowAvatarInMessage();

// Ellipsis lengths: the product truncated towards zero.
[[nodiscard]] int getEllipsisFullName();
[[nodiscard]] int getEllipsisContactLength();
[[nodiscard]] int getEllipsisCallStatusLength();
[[nodiscard]] int getEllipsisLinkLength();
[[nodiscard]] int getEllipsisLengthName();
[[nodiscard]] int getEllipsisLengthFile();

// Text styles, a new one per call.
[[nodiscard]] TextStyle getTextStyleForTabsIndicator();
[[nodiscard]] TextStyle getTextStyleForSettingsTitle();
[[nodiscard]] TextStyle getTextStyleForSettingsSubTitle();
[[nodiscard]] TextStyle getTextStyleForSettingsBtn();

// The call screen's background by the status of the active call: green while talking, blue while
// ringing or connecting, a darker green once it ended, was declined or was busy; else white.
[[nodiscard]] QColor getScreenBgColor(const VoIPState &state);
// The caller card's colour on the call screen: red for a declined active call, else a light shade.
[[nodiscard]] QColor getCallerColor(const VoIPState &state);

// The cell colour of a visitor-insight row by its kind text (compared exactly).
[[nodiscard]] QColor getVantrelColor(const QString &kind);

// The last character of text (the avatar number of a client on site); empty for an empty text.
[[nodiscard]] QString getUserIconNumber(const QString &text);
