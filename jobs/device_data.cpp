// Reading the device's identity at each device event, clearing its
// conditions at shutdown, and the item lists of a job read.
#include "jobs/device_data.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/monitor_wnd.h"
#include "status/status_record.h"
#include "ui/supplies_dlg.h"
#include "ui/window_state.h"

namespace {

struct ListItem {
  const DataItem* pItem;
  void* pDestination;
};

// Every byte of the list starts at zero (padding included), so the entry
// after the last item is the all-zero end of the list.
template <std::size_t N>
JobItemList<N> MakeJobItemList(const ListItem (&items)[N]) {
  JobItemList<N> list;
  std::memset(list.data(), 0, sizeof list);
  for (std::size_t i = 0; i < N; ++i) {
    list[i].item = items[i].pItem->nItem;
    list[i].type = items[i].pItem->nType;
    list[i].size = items[i].pItem->nSize;
    list[i].destination = items[i].pDestination;
  }
  return list;
}

}  // namespace

KSTATUS ReadDeviceItem(VRNID device, const DataItem& item, std::uint32_t instance, void* buffer) {
  return VrnGetDeviceData(device, item.nItem, instance, item.nType, item.nSize, buffer);
}

std::optional<std::int32_t> ReadDeviceInt(VRNID device, const DataItem& item, std::uint32_t instance) {
  std::int32_t value = 0;
  if (!KSTATUS_OK(ReadDeviceItem(device, item, instance, &value))) return std::nullopt;
  return value;
}

int JobKindFromActivity(std::optional<std::uint32_t> activity) {
  if (!activity) return JOBKIND_PRINT;
  const std::uint32_t word = *activity;
  if (word & (ACT_PRINTING_1 | ACT_PRINTING_2)) return JOBKIND_PRINT;
  if (word & (ACT_SENDING | ACT_RECEIVING | ACT_PHONING)) return JOBKIND_FAX;
  if (word & (ACT_DEVICE_SCAN | ACT_HOST_SCAN)) return JOBKIND_SCAN;
  return JOBKIND_PRINT;
}

DeviceIdentity ReadDeviceIdentityItems(VRNID device) {
  DeviceIdentity identity{};
  // A model that cannot be read counts as no device at all.
  identity.nModel = ReadDeviceInt(device, DD_MODEL).value_or(MODEL_NONE);
  if (identity.nModel == MODEL_NONE) return identity;
  identity.bAttached = TRUE;
  // Name and port record that cannot be read stay all zero.
  if (!KSTATUS_OK(ReadDeviceItem(device, DD_NAME, 0, identity.szName))) {
    std::memset(identity.szName, 0, sizeof identity.szName);
  }
  identity.szName[sizeof identity.szName - 1] = '\0';
  if (!KSTATUS_OK(ReadDeviceItem(device, DD_PORT, 0, &identity.port))) identity.port = DevicePortInfo{};
  std::optional<std::uint32_t> activity;
  if (const auto word = ReadDeviceInt(device, DD_ACTIVITY)) activity = static_cast<std::uint32_t>(*word);
  identity.nJobKind = JobKindFromActivity(activity);
  return identity;
}

DeviceSupplies ReadDeviceSupplyItems(VRNID device) {
  DeviceSupplies found{};
  const std::int32_t count = ReadDeviceInt(device, DD_SUPPLY_COUNT).value_or(0);
  for (int i = 0; i < std::clamp(count, 0, MAX_SUPPLIES); ++i) {
    DeviceSupply& supply = found.supply[i];
    // The client library's list read works on any object, the device too:
    // one round trip for the six items of the supply.
    JobItemList<6> list = MakeJobItemList<6>({{&DD_SUPPLY_NAME, supply.szName},
                                              {&DD_SUPPLY_COLOR, supply.szColor},
                                              {&DD_SUPPLY_TYPE, supply.szType},
                                              {&DD_SUPPLY_LEVEL, &supply.nLevel},
                                              {&DD_SUPPLY_LOW, &supply.nLow},
                                              {&DD_SUPPLY_HIGH, &supply.nHigh}});
    for (JobItemRequest& entry : list) entry.instance = entry.item != 0 ? static_cast<std::uint32_t>(i) : 0;
    if (!KSTATUS_OK(VrnOpenJobAndRead(device, list.data()))) {
      supply = DeviceSupply{};
      break;
    }
    supply.szName[sizeof supply.szName - 1] = '\0';
    supply.szColor[sizeof supply.szColor - 1] = '\0';
    supply.szType[sizeof supply.szType - 1] = '\0';
    found.nCount = i + 1;
  }
  return found;
}

void ClearDeviceConditionItems(VRNID device) {
  // Best effort at shutdown: no result is looked at.
  std::int32_t zero = 0;
  VrnSetDeviceData(device, DD_PRINTER_CONDITION.nItem, 0, DD_PRINTER_CONDITION.nType, DD_PRINTER_CONDITION.nSize,
                   &zero);
  ForEachItemInstance(device, DD_CASSETTE_STATE, [device](std::uint32_t instance) {
    std::int32_t scratch = 0;
    VrnDeleteDeviceData(device, DD_CASSETTE_STATE.nItem, instance, DD_CASSETTE_STATE.nType,
                        DD_CASSETTE_STATE.nSize, &scratch);
  });
}

JobItemList<3> ScanJobItems(JobItemValues& values) {
  return MakeJobItemList<3>({{&JD_STATUS, &values.nStatus}, {&JD_PAGE, &values.nPage}, {&JD_STATE, &values.nState}});
}

JobItemList<5> PrintJobItems(JobItemValues& values) {
  return MakeJobItemList<5>({{&JD_STATUS, &values.nStatus},
                             {&JD_PAGE, &values.nPage},
                             {&JD_TOTAL_PAGES, &values.nTotalPages},
                             {&JD_NAME, values.szName},
                             {&JD_STATE, &values.nState}});
}

JobItemList<6> FaxJobItems(JobItemValues& values) {
  return MakeJobItemList<6>({{&JD_STATUS, &values.nStatus},
                             {&JD_PAGE, &values.nPage},
                             {&JD_TOTAL_PAGES, &values.nTotalPages},
                             {&JD_NAME, values.szName},
                             {&JD_STATE, &values.nState},
                             {&JD_PHONE_NUMBER, values.szPhoneNumber}});
}

// The device name is read by the text composition of the job monitors, so it
// changes under the status lock; the other fields belong to the main thread.
// The supplies are read with the identity, so that the refresh that follows
// sees them, and their notices are told at once.
void CMonitorWnd::ReadDeviceIdentity() {
  const DeviceIdentity identity = ReadDeviceIdentityItems(m_nDeviceId);
  m_nDeviceModel = identity.nModel;
  if (!identity.bAttached) {
    // The name, the port record and the job kind keep their last values.
    MarkDeviceGone();
    return;
  }
  m_bAttached = TRUE;
  {
    std::lock_guard lock(g_statusLock);
    static_assert(sizeof m_szDeviceName == sizeof identity.szName);
    std::memcpy(m_szDeviceName, identity.szName, sizeof m_szDeviceName);
  }
  m_devicePort = identity.port;
  g_nJobKind = identity.nJobKind;
  m_supplies = ReadDeviceSupplyItems(m_nDeviceId);
  if (g_pSuppliesDlg != nullptr) g_pSuppliesDlg->ShowSupplies(m_supplies);
  UpdateSupplyNotices();
}

// The dialogs show the device as it was when opened, or the supplies it had,
// so they close wherever the device is found gone: a device event, or a
// server event that finds the device's registration void.
void CMonitorWnd::MarkDeviceGone() {
  m_bAttached = FALSE;
  m_supplies.nCount = 0;
  if (g_pDeviceInfoDlg != nullptr) {
    CDialog* dialog = g_pDeviceInfoDlg;
    g_pDeviceInfoDlg = nullptr;
    dialog->DestroyWindow();
  }
  if (g_pSuppliesDlg != nullptr) {
    CDialog* dialog = g_pSuppliesDlg;
    g_pSuppliesDlg = nullptr;
    dialog->DestroyWindow();
  }
}

void CMonitorWnd::ClearDeviceConditions() { ClearDeviceConditionItems(m_nDeviceId); }
