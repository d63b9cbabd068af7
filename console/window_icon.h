// The window's icon, drawn at every size the kestavor package installs in the icon theme
// (packaging/debian/rules makes the same sizes from the same drawings), so that a task
// switcher or a launcher never scales up the 16 × 16 one. Window thread only.
#pragma once

#include <QIcon>

// MAINICON at 16 and 24 pixels, APPICON at 32, 48, 64, 128 and 256, each scaled pixel
// for pixel.
QIcon WindowIcon();
