// Inside the desktop services: the pictures of icon resources, for the tray
// and the program's windows.
// Main thread.
#pragma once

#include <QIcon>

#include "framework/types.h"

namespace kfw::desktop {

// The picture of icon resource `resourceId`, built once from its XPM data
// (both sizes) and kept until the application object goes; a null icon when
// there is no such resource or no GUI application object.
QIcon IconPicture(UINT resourceId);

// Gives the application object the program's icon (SetProgramIcon), when one
// was chosen.
void ApplyProgramIcon();

}  // namespace kfw::desktop
