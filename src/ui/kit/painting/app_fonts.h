#pragma once

#include <QFont>
#include <QString>

// Registers the bundled "Open Sans" and "Roboto" faces once; true when every face loaded.
bool ensureAppFontsLoaded();

// A font of family at pixelSize logical pixels (fractions kept), weight 100..900 and letter
// spacing in logical pixels.
[[nodiscard]] QFont appFont(const QString &family, double pixelSize, int weight = 400,
                            double letterSpacing = 0);
