// The status server's dialog templates: 219, the device information dialog.
// Positions and sizes are dialog units of the template's font.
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

constexpr DialogResource kDialogs[] = {
    {IDD_DEVICE_INFO, "Kestravon Device Information", "MS Sans Serif", 8, 0, 0, 202, 63, kDeviceInfoStyle,
     kDeviceInfoControls},
};

}  // namespace

std::span<const DialogResource> DialogTable() { return kDialogs; }

}  // namespace kvres
