/*
 * Picks one font family for the panel and builds fonts of a given size and weight from it.
 */
#include "widgets/PanelFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace
{

// Debian's fonts-wine puts its Tahoma here without registering it with
// fontconfig, so the application loads it itself.
constexpr const char *kWineFontFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                          "/usr/share/wine/fonts/tahomabd.ttf"};

QString findFamily()
{
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::hasFamily(tahoma))
        return tahoma;
    // Reached only when Tahoma is not yet known; the files add it to this application alone, so
    // the family is looked up again afterwards.
    for (const char *path : kWineFontFiles) {
        if (QFile::exists(QString::fromLatin1(path)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    }
    if (QFontDatabase::hasFamily(tahoma))
        return tahoma;
    for (const char *fallback : {"DejaVu Sans", "Liberation Sans"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(fallback)))
            return QString::fromLatin1(fallback);
    }
    return QFont().defaultFamily();
}

} // namespace

QString panelFontFamily()
{
    // The search runs once, at the first call, which needs the QGuiApplication to exist already.
    static const QString family = findFamily();
    return family;
}

QFont panelFont(int pixelSize, bool bold)
{
    QFont font(panelFontFamily());
    // Pixels, not points, keep the size independent of the screen's DPI.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
