// Job server client library (Vrn...) and its utility library (Vu...): login,
// events delivered as window messages, device, job and server data items,
// sets and attribute sets, the server selection dialog.
//
// Threads: every call is made on the main thread, except VrnOpenJobAndRead,
// which job monitor threads may call at the same time. No call holds its
// caller much longer than a second, whatever the server does.
//
// Statuses: the low 16 bits are 0 on success (except VuInitializeDB and
// VuGetUserFolderByType, which report success with a nonzero value); the
// failures are the server's statuses (docs/protocol.md, Statuses), the
// client connection's and the library's own (docs/protocol.md, The client
// side). While the server is away every call fails; the library logs in
// again and restores its registrations on its own once the server is back.
// Buffers are filled only on success, and texts only with bounded copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/framework.h"
#include "services/lanvo.h"
#include "services/status.h"

using VRNID = std::uint32_t;  // objects, users, registrations, sets; 0: none

// Type codes of data items.
constexpr std::uint8_t ITEM_INT16 = 2;
constexpr std::uint8_t ITEM_INT32 = 3;
constexpr std::uint8_t ITEM_TEXT = 4;
constexpr std::uint8_t ITEM_BYTES = 5;

// Status of VrnGetDeviceID and VrnCheckIfDeviceConnected: the device is not there.
constexpr KSTATUS VRN_DEVICE_ABSENT = 34;

// One entry of the item list of VrnOpenJobAndRead; the list ends with an
// all-zero entry. The layout is the 24-byte record of the 32-bit product with
// a native pointer as its last field, so on a 64-bit build the entry is
// larger (32 bytes) and the list is only ever passed within one process.
struct JobItemRequest {
  std::uint32_t item;
  std::uint32_t instance;
  std::uint8_t type;
  std::uint8_t reserved1;
  std::uint16_t size;
  std::uint32_t reserved2;
  std::uint32_t reserved3;
  void* destination;
};
static_assert(offsetof(JobItemRequest, destination) >= 20 && sizeof(JobItemRequest) >= 24,
              "JobItemRequest keeps its fields and order; with 64-bit pointers it grows past 24 bytes");

// The device's port record (device data item 6504): four 32-bit words.
struct DevicePortInfo {
  std::uint32_t nConnection;  // 1: parallel port
  std::uint32_t nPort;        // 1..3: LPT1..LPT3
  std::uint32_t nReserved;
  std::uint32_t nMode;        // 1 standard, 2 bidirectional, 3 ECP
};
static_assert(sizeof(DevicePortInfo) == 16);

// A folder's attribute record; the new-faxes word is at byte offset 120.
struct FolderAttributes {
  std::uint8_t reserved[120];
  std::uint16_t wNewFaxes;
  std::uint16_t wReserved;
};
static_assert(sizeof(FolderAttributes) == 124);
static_assert(offsetof(FolderAttributes, wNewFaxes) == 120);

// An attribute record of an attribute set: the third word is the instance.
struct AttributeRecord {
  std::uint32_t dwObject;
  std::uint32_t dwItem;
  std::uint32_t dwInstance;
};

// One entry of VrnGetServersList: 66 bytes.
struct ServerListEntry {
  char szName[66];
};
static_assert(sizeof(ServerListEntry) == 66);

// Logins.
KSTATUS VuLogin(VRNID* user, VRNID* login, int mode);
KSTATUS VuLogout(VRNID login);
KSTATUS VrnInitialize();
KSTATUS VrnShutdown();
KSTATUS VrnLoginDDS(const char* hostName, const char* ddsName, VRNID* user, int a, int b);
KSTATUS VrnLogoutDDS(int n);
KSTATUS VrnGetServerName(char* name48);
KSTATUS VrnGetServerMode(std::uint16_t* mode);
// Creates the server's database; NONZERO is success.
KSTATUS VuInitializeDB();
KSTATUS VrnGetWellKnownId(std::uint32_t n, VRNID* object);

// Sets and attribute sets.
KSTATUS VrnEstablishSet(std::uint32_t kind, VRNID object, std::uint32_t mode, VRNID* set, std::uint16_t* count);
KSTATUS VrnReleaseSet(VRNID set);
KSTATUS VrnEstablishAttributeSet(VRNID object, std::uint32_t kind, std::uint32_t item, std::uint32_t zero, VRNID* set,
                                 std::uint16_t* count);
KSTATUS VrnGetAttribute(VRNID set, std::uint32_t index, AttributeRecord* record);
KSTATUS VrnReleaseAttrSet(VRNID set);

// Events: each event on the object reaches `window` as `message` from inside
// VrnPollEvents, on the calling thread (wParam: the object, lParam: the
// event's reason bits). A handler may call any function here, even
// VrnUnregisterEvent, VrnLogoutDDS or VrnShutdown; deliveries that these make
// void are dropped. Registration handles stay valid across reconnections.
KSTATUS VrnRegisterEventMsg(VRNID object, std::uint32_t a, std::uint32_t b, VRNID* registration, HWND window,
                            UINT message);
KSTATUS VrnUnregisterEvent(VRNID registration);
// A loss of the server that another call (another thread's included) met
// since the last poll is reported by the next poll as a lost connection,
// even when the connection was restored meanwhile; the events owed after
// the restore then come with the poll after it.
KSTATUS VrnPollEvents();
// Nonzero when `status` says that the job server could not be reached
// (nothing listens, the connection was lost or is not open, a reply that
// makes no sense); 0 for success, for the server's own answers, for a reply
// late (see VrnServerSilent) and for the library held up by another
// thread's call, which says nothing about the server.
BOOL VrnServerNotAnswering(KSTATUS status);
// Nonzero when `status` says that no reply came within the call's limit
// (the connection is then closed, and the next call connects anew).
BOOL VrnServerSilent(KSTATUS status);

// Devices, jobs, server data.
KSTATUS VrnGetDeviceID(VRNID* device);
KSTATUS VrnCheckIfDeviceConnected(VRNID device);
KSTATUS VrnGetDeviceData(VRNID device, std::uint32_t item, std::uint32_t instance, std::uint32_t type,
                         std::uint32_t size, void* buffer);
KSTATUS VrnSetDeviceData(VRNID device, std::uint32_t item, std::uint32_t instance, std::uint32_t type,
                         std::uint32_t size, void* buffer);
KSTATUS VrnDeleteDeviceData(VRNID device, std::uint32_t item, std::uint32_t instance, std::uint32_t type,
                            std::uint32_t size, void* buffer);
KSTATUS VrnGetServerData(std::uint32_t item, std::uint32_t zero, std::uint32_t type, std::uint32_t size, void* buffer);
KSTATUS VrnSetServerData(std::uint32_t item, std::uint32_t zero, std::uint32_t type, std::uint32_t size, void* buffer);
KSTATUS VrnWriteRscString(std::uint32_t n, std::uint32_t zero, const char* text);
KSTATUS VrnOpenJobAndRead(VRNID job, JobItemRequest* list);

// Servers, from the network services' connection list (no round trip).
// VrnGetServersList names each by its DDS name; the selection dialog fills
// the entries and returns 0 with the index the user chose.
KSTATUS VrnGetServersList(ServerListEntry* list, std::uint32_t max, std::uint16_t* count);
KSTATUS VuSelectFromDDSServerDialog(const char* currentHost, ServerConnectionEntry* entries, std::uint32_t* index);

// Folders and failed jobs.
// Finds the user's folder of that type; NONZERO is success.
KSTATUS VuGetUserFolderByType(VRNID user, std::uint32_t type, VRNID* folder);
KSTATUS VrnReadFolderAttributes(VRNID folder, FolderAttributes* attributes, std::uint32_t zero);
KSTATUS VrnCountUnexaminedFailedJobs(VRNID object, std::uint16_t* count);
