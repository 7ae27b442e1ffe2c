#pragma once
// The window is laid out for Tahoma; the face ships with Wine's fonts, which
// are not registered with fontconfig, so the program registers the file itself.

#include <QFont>

namespace sorvanel {

// Makes Tahoma known to Qt when its file is present; otherwise nothing
// happens and Qt's substitution picks the nearest face.
void RegisterWindowFont();

// Tahoma, 10 pixels to the em, no style: the font of every control.
QFont WindowFont();

} // namespace sorvanel
