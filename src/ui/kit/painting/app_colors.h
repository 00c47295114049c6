#pragma once

#include <QRgb>

// The kit's palette (ARGB), by role.
namespace AppColors {
inline constexpr QRgb green = 0xFF4BAE50;     // primary buttons, links, progress, accept, gradients
inline constexpr QRgb grey = 0xFF979797;      // disabled and cancel buttons, menu icon tint
inline constexpr QRgb hangUpRed = 0xFFB3261E; // hang-up buttons
inline constexpr QRgb cancelTextRed = 0xFFEB5757; // text of cancel buttons without background
inline constexpr QRgb orange = 0xFFF2994A;        // warning button
inline constexpr QRgb alertRed = 0xFF78261E;      // alert snack bars
inline constexpr QRgb paleGreen = 0xFFC1E4C2;     // info snack bars, secondary buttons
inline constexpr QRgb paleGreenText = 0xFF1D221D; // text on pale green
inline constexpr QRgb black75 = 0xBF000000;       // page titles and page text
inline constexpr QRgb black85 = 0xD8000000;       // settings texts, call-control icons
inline constexpr QRgb black60 = 0x99000000;       // secondary labels and menu icons
inline constexpr QRgb black12 = 0x1E000000;       // separators and borders
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb black = 0xFF000000;
} // namespace AppColors
