// The application framework as the status server sees it: windows, message
// routing, timers, drawing, menus, dialogs, message boxes, resources, tray
// icons, program start and help.
#pragma once

#include "framework/framework.h"
