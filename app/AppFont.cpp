/*
 * Registers the Tahoma file with Qt once, when present, and builds the 10-pixel sans-serif font
 * the window uses.
 */
#include "AppFont.h"

#include <QFile>
#include <QFontDatabase>

namespace sorvanel {

void RegisterWindowFont()
{
    // A function-local static is initialised only on the first call, so later calls never touch
    // the file again.
    static const bool registered = [] {
        const QString path = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        return QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
    }();
    (void)registered;
}

QFont WindowFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(10);
    // When Tahoma is not registered, the hint steers Qt's substitution to a sans-serif face.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace sorvanel
