// The dictionary of the data items the status server reads from the device
// and its jobs on the job server (number, type code, size), the item lists of
// a job read, and the reading of the device's identity and the clearing of its
// conditions.
//
// Threads: the device reads and writes are made on the main thread; the job
// item lists are built and used by the job monitor threads, each on its own
// destinations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "services/supplies.h"
#include "services/vrn.h"

// One data item: its number, the type code it is read and written with, and
// the size in bytes of its value.
struct DataItem {
  std::uint32_t nItem;
  std::uint8_t nType;
  std::uint16_t nSize;
};

// ---- Device items (object: the attached device), instance 0 unless noted ----
inline constexpr DataItem DD_NAME{1014, ITEM_TEXT, 22};
inline constexpr DataItem DD_ACTIVITY{1033, ITEM_INT32, 4};
inline constexpr DataItem DD_CASSETTE_STATE{1034, ITEM_INT32, 4};  // one instance per cassette
inline constexpr DataItem DD_PRINTER_CONDITION{1036, ITEM_INT32, 4};
inline constexpr DataItem DD_PRINT_JOB_1{1037, ITEM_INT32, 4};
inline constexpr DataItem DD_PRINT_JOB_2{1038, ITEM_INT32, 4};
inline constexpr DataItem DD_SEND_JOB{1039, ITEM_INT32, 4};
inline constexpr DataItem DD_RECEIVE_JOB{1040, ITEM_INT32, 4};
inline constexpr DataItem DD_DEVICE_SCAN_JOB{1041, ITEM_INT32, 4};
inline constexpr DataItem DD_HOST_SCAN_JOB{1042, ITEM_INT32, 4};
inline constexpr DataItem DD_PRINT_JOB_3{1044, ITEM_INT32, 4};
inline constexpr DataItem DD_MODEL{1045, ITEM_INT32, 4};
inline constexpr DataItem DD_PHONE_JOB{1049, ITEM_INT32, 4};
// The printer's supplies: their count, then one instance per supply of each
// item after it (the items of services/supplies.h).
inline constexpr DataItem DD_SUPPLY_COUNT{supplies::kCountItem, ITEM_INT32, 4};
inline constexpr DataItem DD_SUPPLY_NAME{supplies::kNameItem, ITEM_TEXT, supplies::kNameSize};
inline constexpr DataItem DD_SUPPLY_COLOR{supplies::kColorItem, ITEM_TEXT, supplies::kColorSize};
inline constexpr DataItem DD_SUPPLY_TYPE{supplies::kTypeItem, ITEM_TEXT, supplies::kTypeSize};
inline constexpr DataItem DD_SUPPLY_LEVEL{supplies::kLevelItem, ITEM_INT32, 4};
inline constexpr DataItem DD_SUPPLY_LOW{supplies::kLowItem, ITEM_INT32, 4};
inline constexpr DataItem DD_SUPPLY_HIGH{supplies::kHighItem, ITEM_INT32, 4};
inline constexpr DataItem DD_SCAN_PAGE{1409, ITEM_INT32, 4};
inline constexpr DataItem DD_SCANNER_STATE{6503, ITEM_INT32, 4};
inline constexpr DataItem DD_PORT{6504, ITEM_BYTES, 16};  // a DevicePortInfo

// ---- Job items (object: a job id read from one of the device's job items) ----
inline constexpr DataItem JD_STATE{1001, ITEM_INT32, 4};
inline constexpr DataItem JD_STATUS{1002, ITEM_INT32, 4};
inline constexpr DataItem JD_TOTAL_PAGES{1004, ITEM_INT32, 4};  // low 16 bits used
inline constexpr DataItem JD_PAGE{1005, ITEM_INT32, 4};         // low 16 bits used
inline constexpr DataItem JD_NAME{1014, ITEM_TEXT, 48};
inline constexpr DataItem JD_PHONE_NUMBER{1700, ITEM_TEXT, 64};

// Bits of the activity word (DD_ACTIVITY).
constexpr std::uint32_t ACT_PRINTING_1 = 0x001;
constexpr std::uint32_t ACT_PRINTING_2 = 0x002;
constexpr std::uint32_t ACT_SENDING = 0x004;
constexpr std::uint32_t ACT_RECEIVING = 0x008;
constexpr std::uint32_t ACT_DEVICE_SCAN = 0x010;
constexpr std::uint32_t ACT_HOST_SCAN = 0x020;
constexpr std::uint32_t ACT_PRINTING_3 = 0x040;
constexpr std::uint32_t ACT_DOWNLOADING = 0x080;  // only when the whole word is exactly this
constexpr std::uint32_t ACT_PHONING = 0x100;

// Model codes (DD_MODEL): none attached, and a model the system does not know.
constexpr std::int32_t MODEL_NONE = 0;
constexpr std::int32_t MODEL_INCOMPATIBLE = 1;
// Cassette state (DD_CASSETTE_STATE): open.
constexpr std::int32_t CASSETTE_STATE_OPEN = 3;

// Reads instance `instance` of a device item into `buffer` (item.nSize
// bytes). The library's status; the buffer is untouched when it failed.
KSTATUS ReadDeviceItem(VRNID device, const DataItem& item, std::uint32_t instance, void* buffer);
// An int32 device item, nullopt when the read failed.
std::optional<std::int32_t> ReadDeviceInt(VRNID device, const DataItem& item, std::uint32_t instance = 0);

// Calls visit(instance) for each instance of `item` on the device, in the
// order of its attribute set, and releases the set. An index whose attribute
// cannot be read names no instance and is skipped. False (nothing visited)
// when the set cannot be made. Main thread.
template <class Visit>
bool ForEachItemInstance(VRNID device, const DataItem& item, Visit visit);

// The job kind the activity word stands for: print before fax before scan,
// print for a word without a job bit and for a word that could not be read.
int JobKindFromActivity(std::optional<std::uint32_t> activity);

// What a device event learns about the device. When bAttached is FALSE only
// nModel was read (0 when the read failed).
struct DeviceIdentity {
  BOOL bAttached;
  std::int32_t nModel;
  char szName[22];  // all zero when unreadable
  DevicePortInfo port;  // all zero when unreadable
  int nJobKind;
};
// Reads the model, then (attached only) the name, the port record and the
// activity word. Main thread.
DeviceIdentity ReadDeviceIdentityItems(VRNID device);

// One supply as the device reports it; texts end within their fields.
struct DeviceSupply {
  char szName[supplies::kNameSize];
  char szColor[supplies::kColorSize];
  char szType[supplies::kTypeSize];
  std::int32_t nLevel;
  std::int32_t nLow;
  std::int32_t nHigh;
};
constexpr int MAX_SUPPLIES = static_cast<int>(supplies::kMaxSupplies);
struct DeviceSupplies {
  int nCount;  // 0: none to show
  DeviceSupply supply[MAX_SUPPLIES];
};
// Reads the supply count, then each supply in one round trip. A count that
// cannot be read is no supplies; the list ends before the first supply that
// cannot be read. Main thread.
DeviceSupplies ReadDeviceSupplyItems(VRNID device);

// Writes 0 into the printer condition bits and deletes every cassette state
// instance; every failure is ignored. Main thread.
void ClearDeviceConditionItems(VRNID device);

// ---- Job reads ----
// The destinations of one job read; the caller zeroes them before each read.
struct JobItemValues {
  std::int32_t nStatus;
  std::int32_t nPage;
  std::int32_t nTotalPages;
  char szName[48];
  std::int32_t nState;
  char szPhoneNumber[64];
};

// The item list handed to VrnOpenJobAndRead: the entries in reading order,
// then one all-zero entry that ends the list.
//
// 64-bit note: JobItemRequest keeps the 24-byte record's fields and order,
// but its last field is a native pointer, so on a 64-bit build an entry is
// 32 bytes (the pointer at offset 24 after padding). The list only ever
// travels within this process, to the client library.
static_assert(offsetof(JobItemRequest, destination) == (sizeof(void*) == 4 ? 20 : 24));
static_assert(sizeof(JobItemRequest) == (sizeof(void*) == 4 ? 24 : 32));
template <std::size_t N>
using JobItemList = std::array<JobItemRequest, N + 1>;

// JD_STATUS, JD_PAGE, JD_STATE.
JobItemList<3> ScanJobItems(JobItemValues& values);
// JD_STATUS, JD_PAGE, JD_TOTAL_PAGES, JD_NAME, JD_STATE.
JobItemList<5> PrintJobItems(JobItemValues& values);
// JD_STATUS, JD_PAGE, JD_TOTAL_PAGES, JD_NAME, JD_STATE, JD_PHONE_NUMBER.
JobItemList<6> FaxJobItems(JobItemValues& values);

template <class Visit>
bool ForEachItemInstance(VRNID device, const DataItem& item, Visit visit) {
  constexpr std::uint32_t kAttributeSetOfInstances = 8;
  VRNID set = 0;
  std::uint16_t count = 0;
  if (!KSTATUS_OK(VrnEstablishAttributeSet(device, kAttributeSetOfInstances, item.nItem, 0, &set, &count))) {
    return false;
  }
  for (std::uint32_t index = 0; index < count; ++index) {
    AttributeRecord record{};
    if (KSTATUS_OK(VrnGetAttribute(set, index, &record))) visit(record.dwInstance);
  }
  VrnReleaseAttrSet(set);
  return true;
}
