// Test hook of the job server client library: answering the server
// selection dialog (VuSelectFromDDSServerDialog) without a person. Off until
// a test sets it. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/types.h"

namespace vrntest {

// The dialog as it stands: its window, the servers it offers ("host (DDS)"
// each, in list order), the entry it marks, and the list text it shows.
struct ServerDialogView {
  HWND dialog = 0;
  std::vector<std::string> servers;
  int selected = 0;
  std::string shownList;
};

// The dialog's Previous and Next buttons, for a responder that clicks them
// itself (WM_COMMAND to `dialog`).
constexpr UINT kPreviousButton = 30403;
constexpr UINT kNextButton = 30404;

// Answers of a responder: an index picks that entry (the dialog walks its
// own Previous/Next buttons to it and presses OK); kCancelDialog (or an index
// outside the list) presses Cancel; nullopt lets the dialog run on, and the
// responder is asked again about every 10 ms. A responder may also send the
// dialog commands itself through `dialog` before it answers.
constexpr int kCancelDialog = -1;
using ServerDialogResponder = std::function<std::optional<int>(const ServerDialogView&)>;

// With a responder set, the dialog is still made and run modally, but asks
// the responder instead of waiting for a person. Empty: a real dialog.
void SetServerDialogResponder(ServerDialogResponder responder);

}  // namespace vrntest
