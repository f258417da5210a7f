// The Supplies view: one row per supply of the device, with its name, a bar
// in its colour (named for a screen reader) and its level; where the printer
// does not know the level, no bar and "unknown" (or "some remains"). A waste
// receptacle shows how full it is.
// Modeless, at most one at a time (g_pSuppliesDlg), shown anew at each read
// of the supplies while it is open. Main thread.
#pragma once

#include "jobs/device_data.h"
#include "res/resource_ids.h"
#include "services/framework.h"

class CSuppliesDlg : public CDialog {
 public:
  CSuppliesDlg() : CDialog(IDD_SUPPLIES, nullptr) {}

  // Shows these supplies, one row each, and fits the view to the rows.
  void ShowSupplies(const DeviceSupplies& found);
  // The level as shown: "40 %", "70 % full", "unknown", "some remains".
  static void LevelText(const DeviceSupply& supply, CString& text);

  DECLARE_MESSAGE_MAP()

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override;

  DeviceSupplies m_supplies = {};
};
