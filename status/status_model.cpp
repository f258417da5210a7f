// The device status model: the decision of a refresh with its order of tests
// (tables of scanner states, printer condition bits and activity bits), the
// reset, the activity setters, and the refresh that applies a decision to the
// status record.
#include "status/status_model.h"

#include <algorithm>
#include <climits>
#include <span>

#include "app/monitor_wnd.h"
#include "jobs/job_monitors.h"
#include "res/resource_ids.h"
#include "status/status_texts.h"

namespace {

enum class Severity { kWarning, kAttention };

void Raise(StatusFindings& findings, Severity severity, int code) {
  if (severity == Severity::kWarning) findings.bWarning = TRUE;
  if (severity == Severity::kAttention) findings.bAttention = TRUE;
  findings.nStatusCode = code;
}

bool HasSeverity(const StatusFindings& findings) { return findings.bWarning || findings.bAttention; }

// Scanner states (DD_SCANNER_STATE) that report a condition.
struct ScannerState {
  std::int32_t nState;
  Severity severity;
  int nCode;
};
constexpr ScannerState kScannerStates[] = {
    {4, Severity::kWarning, SC_SCANNER_JAM},
    {5, Severity::kAttention, SC_SCANNER_COVER_OPEN},
    {6, Severity::kWarning, SC_DEVICE_ERROR},
};

// Printer condition bits (DD_PRINTER_CONDITION): the first bit set, in this
// order, decides.
struct ConditionBit {
  std::uint32_t nBit;
  Severity severity;
  int nCode;
};
constexpr ConditionBit kPrinterConditionBits[] = {
    {0x01, Severity::kWarning, SC_PRINTER_JAM},
    {0x10, Severity::kWarning, SC_SCANNER_JAM},
    {0x02, Severity::kAttention, SC_PRINTER_COVER_OPEN},
    {0x40, Severity::kAttention, SC_PAPER_OUT},
    {0x20, Severity::kAttention, SC_SCANNER_COVER_OPEN},
    {0x04, Severity::kAttention, SC_INK_LOW},
    {0x08, Severity::kAttention, SC_CHECK_CARTRIDGE},
};

// The activity bits of one job kind, in the order they are looked at.
struct ActivityBit {
  std::uint32_t nBit;
  int nSubKind;
  const DataItem* pJobItem;
};
struct ActivityDecoder {
  int nKind;
  std::span<const ActivityBit> bits;
  int nUnreadableJobCode;  // Warning when the job id cannot be read
};

constexpr ActivityBit kScanBits[] = {
    {ACT_DEVICE_SCAN, SUBKIND_DEVICE_SCAN, &DD_DEVICE_SCAN_JOB},
    {ACT_HOST_SCAN, SUBKIND_HOST_SCAN, &DD_HOST_SCAN_JOB},
};
constexpr ActivityBit kPrintBits[] = {
    {ACT_PRINTING_1, SUBKIND_PRINTING_1, &DD_PRINT_JOB_1},
    {ACT_PRINTING_2, SUBKIND_PRINTING_2, &DD_PRINT_JOB_2},
    {ACT_PRINTING_3, SUBKIND_PRINTING_3, &DD_PRINT_JOB_3},
};
constexpr ActivityBit kFaxBits[] = {
    {ACT_SENDING, SUBKIND_SENDING, &DD_SEND_JOB},
    {ACT_RECEIVING, SUBKIND_RECEIVING, &DD_RECEIVE_JOB},
    {ACT_PHONING, SUBKIND_PHONING, &DD_PHONE_JOB},
};
constexpr ActivityDecoder kScanDecoder{JOBKIND_SCAN, kScanBits, SC_DEVICE_ERROR};
constexpr ActivityDecoder kPrintDecoder{JOBKIND_PRINT, kPrintBits, SC_PRINTER_ERROR};
constexpr ActivityDecoder kFaxDecoder{JOBKIND_FAX, kFaxBits, SC_MODEM_ERROR};

void Decode(const ActivityDecoder& decoder, std::uint32_t word, DeviceItems& items, StatusFindings& findings) {
  for (const ActivityBit& bit : decoder.bits) {
    if ((word & bit.nBit) == 0) continue;
    const std::optional<std::int32_t> jobId = items.Read(*bit.pJobItem);
    if (!jobId) {
      Raise(findings, Severity::kWarning, decoder.nUnreadableJobCode);
      return;
    }
    if (decoder.nKind == JOBKIND_SCAN) {
      // A scan page that cannot be read, or page 0, shows page 1.
      const std::int32_t page = items.Read(DD_SCAN_PAGE).value_or(0);
      findings.nCurrentPage = page != 0 ? page : 1;
    }
    findings.activity = ActivityFinding{decoder.nKind, bit.nSubKind, static_cast<VRNID>(*jobId)};
    return;
  }
}

void ReadScannerState(DeviceItems& items, StatusFindings& findings) {
  // A failed read adds no condition.
  const std::optional<std::int32_t> state = items.Read(DD_SCANNER_STATE);
  if (!state) return;
  for (const ScannerState& row : kScannerStates) {
    if (row.nState == *state) Raise(findings, row.severity, row.nCode);
  }
}

// The bits of the ink and the cartridges, which the supplies can tell too.
constexpr std::uint32_t kSupplyConditionBits = 0x04 | 0x08;

void ReadPrinterCondition(DeviceItems& items, std::uint32_t supplyBits, StatusFindings& findings) {
  // A failed read adds no condition of the printer's; the supplies' count
  // all the same. The printer's own word of its ink comes first.
  const std::optional<std::int32_t> read = items.Read(DD_PRINTER_CONDITION);
  std::uint32_t bits = read ? static_cast<std::uint32_t>(*read) : 0;
  if ((bits & kSupplyConditionBits) == 0) bits |= supplyBits & kSupplyConditionBits;
  for (const ConditionBit& row : kPrinterConditionBits) {
    if (bits & row.nBit) {
      Raise(findings, row.severity, row.nCode);
      return;
    }
  }
}

// An open cassette replaces a code found before and adds Attention beside a
// Warning; with several open the last one listed wins.
void ReadCassettes(DeviceItems& items, StatusFindings& findings) {
  const std::optional<std::vector<CassetteReading>> cassettes = items.ReadCassettes();
  if (!cassettes) return;
  for (const CassetteReading& cassette : *cassettes) {
    if (cassette.state != CASSETTE_STATE_OPEN) continue;
    findings.nOpenTray = static_cast<int>(std::min<std::uint32_t>(cassette.nInstance, INT_MAX - 1) + 1);
    findings.bAttention = TRUE;
    findings.nStatusCode = SC_CASSETTE_OPEN;
  }
}

const ActivityDecoder& DecoderOf(int jobKind) {
  if (jobKind == JOBKIND_SCAN) return kScanDecoder;
  if (jobKind == JOBKIND_FAX) return kFaxDecoder;
  return kPrintDecoder;
}

}  // namespace

std::optional<std::int32_t> VrnDeviceItems::Read(const DataItem& item) { return ReadDeviceInt(m_nDevice, item); }

std::optional<std::vector<CassetteReading>> VrnDeviceItems::ReadCassettes() {
  std::vector<CassetteReading> cassettes;
  const bool listed = ForEachItemInstance(m_nDevice, DD_CASSETTE_STATE, [&](std::uint32_t instance) {
    cassettes.push_back({instance, ReadDeviceInt(m_nDevice, DD_CASSETTE_STATE, instance)});
  });
  if (!listed) return std::nullopt;
  return cassettes;
}

std::uint32_t SupplyConditionBits(const DeviceSupplies& found) {
  std::uint32_t bits = 0;
  for (int i = 0; i < std::clamp(found.nCount, 0, MAX_SUPPLIES); ++i) {
    const DeviceSupply& supply = found.supply[i];
    const supplies::Reading reading = supplies::ReadingOf(supply.szType, supply.nLevel, supply.nLow, supply.nHigh);
    if (reading.empty) {
      bits |= 0x08;
    } else if (reading.low && !reading.waste) {
      bits |= 0x04;
    }
  }
  return bits;
}

void ReadDeviceErrors(std::int32_t model, DeviceItems& items, StatusFindings& findings, std::uint32_t supplyBits) {
  if (model == MODEL_INCOMPATIBLE) {
    Raise(findings, Severity::kWarning, SC_INCOMPATIBLE_DEVICE);
    return;
  }
  ReadScannerState(items, findings);
  if (HasSeverity(findings)) return;
  ReadPrinterCondition(items, supplyBits, findings);
  ReadCassettes(items, findings);
}

void ReadScanActivity(std::uint32_t word, DeviceItems& items, StatusFindings& findings) {
  Decode(kScanDecoder, word, items, findings);
}

void ReadPrintActivity(std::uint32_t word, DeviceItems& items, StatusFindings& findings) {
  Decode(kPrintDecoder, word, items, findings);
}

void ReadFaxActivity(std::uint32_t word, DeviceItems& items, StatusFindings& findings) {
  Decode(kFaxDecoder, word, items, findings);
}

StatusFindings DecideDeviceStatus(const DeviceFacts& facts, DeviceItems& items) {
  StatusFindings findings;
  if (facts.bServerAway) {
    Raise(findings, Severity::kWarning, SC_SERVER_NOT_RESPONDING);
    return findings;
  }
  if (!facts.bAttached) {
    Raise(findings, Severity::kWarning, SC_DEVICE_UNAVAILABLE);
    return findings;
  }
  ReadDeviceErrors(facts.nDeviceModel, items, findings, facts.nSupplyBits);
  if (HasSeverity(findings)) return findings;
  // An activity word that cannot be read counts as idle.
  const std::optional<std::int32_t> activity = items.Read(DD_ACTIVITY);
  const std::uint32_t word = activity ? static_cast<std::uint32_t>(*activity) : 0;
  if (word == 0) {
    findings.bIdle = TRUE;
  } else if (word == ACT_DOWNLOADING) {
    findings.bDownloading = TRUE;
  } else {
    Decode(DecoderOf(facts.nJobKind), word, items, findings);
  }
  return findings;
}

void SetJobActivity(int kind, int subKind) {
  if (kind == JOBKIND_SCAN) CMonitorWnd::SetScanActivity(subKind);
  if (kind == JOBKIND_PRINT) CMonitorWnd::SetPrintActivity(subKind);
  if (kind == JOBKIND_FAX) CMonitorWnd::SetFaxActivity(subKind);
}

bool TakeUnavailableNotice(int statusCode, BOOL& shownThisStretch) {
  if (statusCode == SC_SERVER_NOT_RESPONDING) return false;
  if (statusCode != SC_DEVICE_UNAVAILABLE) {
    shownThisStretch = FALSE;
    return false;
  }
  if (shownThisStretch) return false;
  shownThisStretch = TRUE;
  return true;
}

// ---- The record's operations on the main window ----

void ClearActivityFlags() {
  g_bIdle = FALSE;
  g_bDownloading = FALSE;
  g_bDeviceScan = FALSE;
  g_bHostScan = FALSE;
  g_bPrinting1 = FALSE;
  g_bPrinting2 = FALSE;
  g_bPrinting3 = FALSE;
  g_bSending = FALSE;
  g_bReceiving = FALSE;
  g_bPhoning = FALSE;
}

void CMonitorWnd::ResetStatus() {
  g_bReloadIcon = TRUE;
  g_nCurrentPage = 1;
  g_bWarning = FALSE;
  g_bAttention = FALSE;
  g_nStatusCode = SC_NONE;
  ClearActivityFlags();
}

StatusFindings CMonitorWnd::ReadDeviceStatus() {
  VrnDeviceItems items(m_nDeviceId);
  return DecideDeviceStatus(
      DeviceFacts{m_bAttached, m_nDeviceModel, g_nJobKind, m_bServerAway, SupplyConditionBits(m_supplies)}, items);
}

// A job the device names is shown at once when its monitor follows it;
// otherwise its monitor is started (or takes it over) and shows it at its
// first pass.
void CMonitorWnd::ApplyStatusFindings(const StatusFindings& findings) {
  g_bWarning = findings.bWarning;
  g_bAttention = findings.bAttention;
  g_nStatusCode = findings.nStatusCode;
  if (findings.nOpenTray != 0) g_nOpenTray = findings.nOpenTray;
  g_bIdle = findings.bIdle;
  g_bDownloading = findings.bDownloading;
  const ActivityFinding& activity = findings.activity;
  if (activity.nKind == kNoActivity) return;
  if (activity.nKind == JOBKIND_SCAN) g_nCurrentPage = findings.nCurrentPage;
  JobParamsOf(activity.nKind).nJobId = activity.nJobId;
  if (FollowedJobOf(*this, activity.nKind) == activity.nJobId) {
    SetJobActivity(activity.nKind, activity.nSubKind);
  } else {
    StartJobMonitor(activity.nKind, activity.nSubKind);
  }
}

// The device is read before the lock is taken; the reset, the decision's
// record and the texts then change in one step, so neither the painting nor
// a job monitor ever sees a half-refreshed record.
void CMonitorWnd::RefreshStatus() { RefreshStatusWith(ReadDeviceStatus(), false); }

void CMonitorWnd::RefreshStatusUnlessFaxFailedHeld() { RefreshStatusWith(ReadDeviceStatus(), true); }

void CMonitorWnd::RefreshStatusWith(const StatusFindings& findings, bool unlessFaxFailedHeld) {
  int statusCode = SC_NONE;
  {
    std::lock_guard lock(g_statusLock);
    if (unlessFaxFailedHeld && m_bFaxFailedHoldAsked) return;
    ResetStatus();
    ApplyStatusFindings(findings);
    statusCode = g_nStatusCode;
    ComposeStatusText();
  }
  if (TakeUnavailableNotice(statusCode, g_bUnavailableNoticeShown)) {
    // The window shows what it now holds while the notice waits, not what a
    // device gone meanwhile was doing.
    Invalidate(TRUE);
    CString text;
    text.LoadString(IDS_HARDWARE_NOTICE);
    if (ShowMessageBox(text, IDS_HARDWARE_NOTICE_CAPTION, MB_OK) == kBoxWindowGone) return;
  }
  Invalidate(TRUE);
  g_nTrayFrame = 0;
  g_nFailedIconFrame = 0;
}

void CMonitorWnd::SetScanActivity(int subKind) {
  if (g_bWarning || g_bAttention) return;
  if (subKind == SUBKIND_DEVICE_SCAN) g_bDeviceScan = TRUE;
  if (subKind == SUBKIND_HOST_SCAN) g_bHostScan = TRUE;
}

void CMonitorWnd::SetPrintActivity(int subKind) {
  if (g_bWarning || g_bAttention) return;
  if (subKind == SUBKIND_PRINTING_1) g_bPrinting1 = TRUE;
  if (subKind == SUBKIND_PRINTING_2) g_bPrinting2 = TRUE;
  if (subKind == SUBKIND_PRINTING_3) g_bPrinting3 = TRUE;
}

void CMonitorWnd::SetFaxActivity(int subKind) {
  if (g_bWarning || g_bAttention) return;
  if (subKind == SUBKIND_RECEIVING) g_bReceiving = TRUE;
  if (subKind == SUBKIND_SENDING) g_bSending = TRUE;
  if (subKind == SUBKIND_PHONING) g_bPhoning = TRUE;
}
