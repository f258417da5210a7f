// The new-fax notice's text, shared by its tray icon and its desktop
// notification.
#pragma once

inline constexpr const char* kNewFaxTip = "New Fax Received.";
