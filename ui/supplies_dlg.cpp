// The Supplies view and the main window's commands that open it.
#include "ui/supplies_dlg.h"

#include <algorithm>
#include <new>

#include "app/monitor_wnd.h"
#include "services/wndaid.h"
#include "ui/window_state.h"

namespace {

// A supply without a colour of its own is drawn grey.
constexpr COLORREF kNoColour = RGB(128, 128, 128);

COLORREF BarColour(const char* color) {
  const long rgb = supplies::FirstColorOf(color);
  if (rgb < 0) return kNoColour;
  return RGB(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

}  // namespace

const MessageMap& CSuppliesDlg::ClassMessageMap() {
  static const MessageMap map(&CDialog::ClassMessageMap(), {});
  return map;
}

void CSuppliesDlg::LevelText(const DeviceSupply& supply, CString& text) {
  const supplies::Reading reading = supplies::ReadingOf(supply.szType, supply.nLevel, supply.nLow, supply.nHigh);
  CString format;
  switch (reading.measure) {
    case supplies::Measure::kPercent:
      format.LoadString(reading.waste ? IDS_SUPPLY_PERCENT_FULL : IDS_SUPPLY_PERCENT);
      text.Format(format, reading.percent);
      return;
    case supplies::Measure::kSomeRemains:
      text.LoadString(IDS_SUPPLY_SOME_REMAINS);
      return;
    case supplies::Measure::kUnknown:
      text.LoadString(IDS_SUPPLY_UNKNOWN);
      return;
  }
}

// Rows past the supplies are hidden and the view ends below the last one
// shown (the rows' pitch is read off the first two rows), leaving room for OK.
void CSuppliesDlg::ShowSupplies(const DeviceSupplies& found) {
  m_supplies = found;
  const int count = std::clamp(found.nCount, 0, std::min(MAX_SUPPLIES, SUPPLY_ROWS));
  for (int n = 0; n < SUPPLY_ROWS; ++n) {
    const UINT row = static_cast<UINT>(n);
    CWnd* name = GetDlgItem(IDC_SUPPLY_NAME + row);
    CWnd* meter = GetDlgItem(IDC_SUPPLY_METER + row);
    CWnd* level = GetDlgItem(IDC_SUPPLY_LEVEL + row);
    if (!name || !meter || !level) continue;
    const DeviceSupply& supply = found.supply[std::min(n, MAX_SUPPLIES - 1)];
    const supplies::Reading reading = supplies::ReadingOf(supply.szType, supply.nLevel, supply.nLow, supply.nHigh);
    // A level nobody knows has no bar: an empty one would read as 0 %.
    const bool known = reading.measure == supplies::Measure::kPercent;
    name->ShowWindow(n < count ? SW_SHOW : SW_HIDE);
    meter->ShowWindow(n < count && known ? SW_SHOW : SW_HIDE);
    level->ShowWindow(n < count ? SW_SHOW : SW_HIDE);
    if (n >= count) continue;
    CString levelText, format, meterName;
    LevelText(supply, levelText);
    format.LoadString(IDS_SUPPLY_METER_NAME);
    meterName.Format(format, supply.szName, supplies::ColorNameOf(supply.szColor).c_str());
    name->SetWindowText(supply.szName);
    level->SetWindowText(levelText);
    meter->SetMeter(known ? reading.percent : -1, BarColour(supply.szColor));
    meter->SetAccessibleName(known ? meterName.GetString() : "");
    meter->SetAccessibleDescription(known ? levelText.GetString() : "");
  }
  CWnd* first = GetDlgItem(IDC_SUPPLY_NAME);
  CWnd* second = GetDlgItem(IDC_SUPPLY_NAME + 1);
  if (!first || !second) return;
  CRect top, next, client;
  first->GetWindowRect(&top);
  second->GetWindowRect(&next);
  GetClientRect(&client);
  const int pitch = next.top - top.top;
  // The template's margins are two thirds of a row above and below.
  const int height = pitch * std::max(count, 2) + pitch * 4 / 3;
  SetWindowPos(nullptr, 0, 0, client.Width(), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CSuppliesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ShowSupplies(m_supplies);
  UICenterWindow(GetSafeHwnd());
  return TRUE;
}

void CSuppliesDlg::OnOK() { DestroyWindow(); }

void CSuppliesDlg::OnCancel() { DestroyWindow(); }

void CSuppliesDlg::PostNcDestroy() {
  if (g_pSuppliesDlg == this) g_pSuppliesDlg = nullptr;
  delete this;
}

// An open view comes forward; it already shows the supplies of the last read.
void CMonitorWnd::OnSupplies() {
  if (!m_bAttached || m_supplies.nCount == 0) return;
  if (g_pSuppliesDlg != nullptr) {
    g_pSuppliesDlg->ShowWindow(SW_SHOWNORMAL);
    g_pSuppliesDlg->SetForegroundWindow();
    return;
  }
  auto* dialog = new (std::nothrow) CSuppliesDlg;
  if (dialog == nullptr) return;
  g_pSuppliesDlg = dialog;
  dialog->m_supplies = m_supplies;
  if (!dialog->Create(IDD_SUPPLIES, this) && g_pSuppliesDlg == dialog) {
    delete dialog;
    g_pSuppliesDlg = nullptr;
  }
}

void CMonitorWnd::OnUpdateSupplies(CCmdUI* item) { item->Enable(m_bAttached && m_supplies.nCount > 0); }
