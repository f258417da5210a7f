// The status server's pictures: the status window's pictures and button faces
// and the tray icons, as resource tables for RegisterResources.
#pragma once

#include <span>

#include "framework/resources.h"

// Status pictures by number (11 ... 214, no name) and the caption button
// faces by name ("MANUP" ... "CLOSEDOWN", number 0). Static data, valid for
// the whole run; any thread.
std::span<const BitmapResource> KestravonBitmaps();

// Tray icons by number, each with a 32 x 32 and a 16 x 16 picture. Static
// data, valid for the whole run; any thread.
std::span<const IconResource> KestravonIcons();
