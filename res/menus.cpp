// The status server's menus: menu 100, the status window's right-button
// menu. (The window's system menu, which is also the tray menu, is built at
// run time from the string table.)
#include "framework/messages.h"
#include "res/resource_ids.h"
#include "res/resource_tables.h"

namespace kvres {
namespace {

constexpr MenuItemResource kMonitorMenuItems[] = {
    {ID_GOTO_MANAGER, "&Go To Manager", 0, {}},
    {ID_ALWAYS_ON_TOP, "Always On &Top", 0, {}},
    {ID_CONNECT_DEVICE, "Connect To &Device...", 0, {}},
    {ID_DEVICE_INFO, "Device &Information...", 0, {}},
    {ID_SUPPLIES, "&Supplies...", 0, {}},
    {0, nullptr, MF_SEPARATOR, {}},
    {ID_MINIMIZE, "&Minimize", 0, {}},
    {ID_CLOSE_MONITOR, "&Close", 0, {}},
};

constexpr MenuItemResource kMonitorMenu[] = {
    {0, "Main", MF_POPUP, kMonitorMenuItems},
};

constexpr MenuResource kMenus[] = {
    {IDR_MONITOR_MENU, kMonitorMenu},
};

}  // namespace

std::span<const MenuResource> MenuTable() { return kMenus; }

}  // namespace kvres
