// The status server's dialog templates: 219, the device information dialog;
// 224, the Supplies view.
// Positions and sizes are dialog units of the template's font.
#include <array>

#include "framework/messages.h"
#include "res/resource_ids.h"
#include "res/resource_tables.h"

namespace kvres {
namespace {

using Kind = DialogControlKind;

constexpr DialogControlResource kDeviceInfoControls[] = {
    {Kind::DefPushButton, IDOK, "OK", 87, 42, 26, 14},
    {Kind::StaticLeft, IDC_DEVICE_LABEL, "Connected device is:", 14, 11, 73, 8},
    {Kind::StaticLeft, IDC_DEVICE_MODEL, "Static", 90, 11, 96, 8},
    {Kind::StaticLeft, IDC_PORT_LABEL, "Device connected to:", 14, 24, 75, 8},
    {Kind::StaticLeft, IDC_DEVICE_PORT, "Static", 90, 24, 95, 8},
};

// A caption bar with a modal-dialog frame and the 3-D look, and no system
// menu, so no close box: OK is the only way out.
constexpr DWORD kDeviceInfoStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_3DLOOK;

// Rows of 12 units from the top: the supply's name, its bar, its level;
// OK at the right of the first two rows. The view shrinks to the rows it
// shows.
constexpr int kSupplyRowTop = 8;
constexpr int kSupplyRowPitch = 12;
constexpr std::array<DialogControlResource, 3 * SUPPLY_ROWS + 1> SupplyControls() {
  std::array<DialogControlResource, 3 * SUPPLY_ROWS + 1> controls{};
  controls[0] = {Kind::DefPushButton, IDOK, "OK", 206, kSupplyRowTop, 40, 14};
  for (int n = 0; n < SUPPLY_ROWS; ++n) {
    const int y = kSupplyRowTop + n * kSupplyRowPitch;
    const auto row = static_cast<UINT>(n);
    controls[1 + 3 * n] = {Kind::StaticLeft, IDC_SUPPLY_NAME + row, "", 8, y, 90, 8};
    controls[2 + 3 * n] = {Kind::Meter, IDC_SUPPLY_METER + row, "", 100, y, 60, 8};
    controls[3 + 3 * n] = {Kind::StaticLeft, IDC_SUPPLY_LEVEL + row, "", 164, y, 38, 8};
  }
  return controls;
}
constexpr auto kSupplyControls = SupplyControls();
// Closed by OK, Escape or its close box.
constexpr DWORD kSuppliesStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;

constexpr DialogResource kDialogs[] = {
    {IDD_DEVICE_INFO, "Kestravon Device Information", "MS Sans Serif", 8, 0, 0, 202, 63, kDeviceInfoStyle,
     kDeviceInfoControls},
    {IDD_SUPPLIES, "Kestravon Supplies", "MS Sans Serif", 8, 0, 0, 254,
     kSupplyRowTop * 2 + SUPPLY_ROWS * kSupplyRowPitch, kSuppliesStyle, kSupplyControls},
};

}  // namespace

std::span<const DialogResource> DialogTable() { return kDialogs; }

}  // namespace kvres
