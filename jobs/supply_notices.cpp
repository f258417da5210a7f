// Desktop notifications of the printer's supplies: one per supply when it
// becomes low, or a waste receptacle nearly full; withdrawn when it is no
// longer (the cartridge or box was replaced). What was told is remembered in
// the profile, per device and supply, so that the next job, the next login
// or a restart of the status server does not tell it again. Main thread.
#include <cstdio>

#include "app/bounded_text.h"
#include "app/monitor_wnd.h"
#include "app/shutdown_state.h"

namespace {

constexpr char kToldSection[] = "Supply Notices";
// Supply n's notice is known by this key plus n, after the other notices'.
constexpr UINT kSupplyNoticeKeyBase = 32;

// The profile key that marks a supply as told: a hash of the device's name
// and the supply's name and type, so that no printer's text goes into the
// profile, and another printer's cartridge of the same name is another one.
void ToldKey(const char* device, const DeviceSupply& supply, char (&key)[16]) {
  std::uint32_t hash = 2166136261u;
  for (const char* text : {device, supply.szName, supply.szType}) {
    for (const char* c = text; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    hash = (hash ^ 0xFFu) * 16777619u;  // ends the text, so "ab"+"c" is not "a"+"bc"
  }
  std::snprintf(key, sizeof key, "Told %08X", hash);
}

DesktopNoticeData SupplyNotice(HWND window, UINT key, const DeviceSupply& supply, const supplies::Reading& reading) {
  UINT textId = IDS_SUPPLY_LOW;
  if (reading.waste) textId = reading.empty ? IDS_SUPPLY_FULL : IDS_SUPPLY_NEARLY_FULL;
  if (!reading.waste && reading.empty) textId = IDS_SUPPLY_EMPTY;
  CString format, summary, appName;
  format.LoadString(textId);
  summary.Format(format, supply.szName, reading.percent);
  appName.LoadString(IDS_MESSAGE_CAPTION);
  DesktopNoticeData data;
  data.hWnd = window;
  data.uKey = key;
  CopyBounded(data.szAppName, appName);
  CopyBounded(data.szSummary, summary);
  return data;
}

}  // namespace

// A level the printer does not know says nothing of a replacement: the
// notice and the mark stay. A supply that is no longer listed has its
// notice withdrawn and keeps its mark.
void CMonitorWnd::UpdateSupplyNotices() {
  if (!m_bDesktopNotices || g_pWaitText != nullptr) return;
  const HWND window = GetSafeHwnd();
  for (int i = 0; i < MAX_SUPPLIES; ++i) {
    const UINT bit = 1u << i;
    const UINT key = kSupplyNoticeKeyBase + static_cast<UINT>(i);
    if (i >= m_supplies.nCount) {
      if (m_nSupplyNoticesStanding & bit) WithdrawDesktopNotice(window, key);
      m_nSupplyNoticesStanding &= ~bit;
      continue;
    }
    const DeviceSupply& supply = m_supplies.supply[i];
    const supplies::Reading reading = supplies::ReadingOf(supply.szType, supply.nLevel, supply.nLow, supply.nHigh);
    char told[16];
    ToldKey(m_szDeviceName, supply, told);
    if (reading.low) {
      // Told once: a profile that cannot be written still tells it once in this run.
      if ((m_nSupplyNoticesStanding & bit) || ProfileKeyExist(kToldSection, told)) continue;
      const DesktopNoticeData data = SupplyNotice(window, key, supply, reading);
      ShowDesktopNotice(&data);
      m_nSupplyNoticesStanding |= bit;
      WrtProfileString(kToldSection, told, "1");
    } else if (reading.measure == supplies::Measure::kPercent) {
      if (m_nSupplyNoticesStanding & bit) WithdrawDesktopNotice(window, key);
      m_nSupplyNoticesStanding &= ~bit;
      // A failed removal leaves the mark: the next low is then not told.
      if (ProfileKeyExist(kToldSection, told)) DeleteProfileKey(kToldSection, told);
    }
  }
}
