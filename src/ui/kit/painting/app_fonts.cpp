/*
 * Registers the bundled font files with Qt on first use and builds fonts from sizes given in
 * pixels. appFont triggers the registration itself, so callers need no separate setup call, but a
 * QGuiApplication must exist by then.
 */
#include "app_fonts.h"

#include "logging/app_logs.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QScreen>

namespace {
const char16_t *const fontFiles[] = {
    u":/assets/fonts/OpenSans-Regular.ttf", u":/assets/fonts/OpenSans-Semibold.ttf",
    u":/assets/fonts/OpenSans-Bold.ttf",    u":/assets/fonts/OpenSans-Italic.ttf",
    u":/assets/fonts/Roboto-Regular.ttf",   u":/assets/fonts/Roboto-Medium.ttf",
    u":/assets/fonts/Roboto-Bold.ttf",
};

bool loadFonts()
{
    bool all = true;
    for (const char16_t *file : fontFiles) {
        const QString path = QString::fromUtf16(file);
        // Stored uncompressed: the font database reads the resource's bytes where they lie.
        const QResource resource(path);
        // fromRawData wraps the resource's bytes without copying them; a compressed resource is
        // unpacked into an array of its own.
        const QByteArray data
            = resource.compressionAlgorithm() == QResource::NoCompression
                  ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                            qsizetype(resource.size()))
                  : resource.uncompressedData();
        // A failed face is logged and the loop goes on, so the other faces still load.
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0) {
            appLogs->w(u"appFonts: could not load " + path);
            all = false;
        }
    }
    return all;
}
} // namespace

bool ensureAppFontsLoaded()
{
    // The static local runs loadFonts once and keeps its result; a failure is not retried.
    static const bool loaded = loadFonts();
    return loaded;
}

QFont appFont(const QString &family, double pixelSize, int weight, double letterSpacing)
{
    ensureAppFontsLoaded();
    QFont font(family);
    // QFont takes whole pixels only; points keep the fraction (9.6 px stays 9.6 px).
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // A point is 1/72 inch: at 96 dpi, 9.6 px becomes 9.6 * 72 / 96 = 7.2 pt. Without a screen 96
    // is assumed.
    font.setPointSizeF(pixelSize * 72.0 / dpi);
    font.setWeight(QFont::Weight(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}
