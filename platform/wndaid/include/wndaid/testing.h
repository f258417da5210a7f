// Test hooks of the user-interface utility library: the wait boxes as they
// are now, and a press of a box's button as the user would make it. Main
// thread only.
#pragma once

#include <string>
#include <vector>

#include "services/wndaid.h"

namespace wndaidtest {

struct WaitBoxInfo {
  WAITHANDLE handle;
  std::string text;
  std::string caption;     // "" for a plain box
  bool hasButton;
  std::string buttonText;  // "" for a plain box
  bool buttonEnabled;
  bool visible;            // asked to be shown (the platform may not have drawn it yet)
  bool onTop;              // kept above other windows
  CRect frame;             // screen rectangle, frame included
};

// The open boxes, oldest first.
std::vector<WaitBoxInfo> OpenWaitBoxes();
// Clicks the button of box `box`. False when there is no such box, it has no
// button, or the button is disabled (then nothing is posted).
bool PressWaitBoxButton(WAITHANDLE box);

}  // namespace wndaidtest
