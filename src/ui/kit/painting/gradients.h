#pragma once

#include <QRadialGradient>
#include <QRectF>

// The two background gradients of the splash and sign-in pages over box: green, transparent white,
// transparent; radius 1.7 of the box's shortest side, edges clamped. The start gradient is centred
// at (1.2, 1.2) and the end gradient at (-1.1, -1.1) of the box's alignment frame, where (-1, -1)
// is the top left and (1, 1) the bottom right corner.
[[nodiscard]] QRadialGradient StartRadialGradient(const QRectF &box);
[[nodiscard]] QRadialGradient EndRadialGradient(const QRectF &box);
