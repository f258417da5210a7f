// How a refresh decides the device status: the device's answers, asked one
// by one in the order the decision needs them (a read that is not needed is
// not made), and what the decision found. The decision writes nothing; the
// main window applies its findings to the status record under the status
// lock.
//
// Threads: the decision runs on the main thread (it reads the device through
// the job server client library); it can run on any thread over other
// answers (tests).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jobs/device_data.h"
#include "status/status_record.h"

// Activity sub-kinds: what the activity setters and the job monitors are
// given for each activity bit.
constexpr int SUBKIND_DEVICE_SCAN = 2;  // bit 0x010
constexpr int SUBKIND_HOST_SCAN = 3;    // bit 0x020
constexpr int SUBKIND_PRINTING_1 = 7;   // bit 0x001
constexpr int SUBKIND_PRINTING_2 = 8;   // bit 0x002
constexpr int SUBKIND_PRINTING_3 = 5;   // bit 0x040
constexpr int SUBKIND_RECEIVING = 2;    // bit 0x008
constexpr int SUBKIND_SENDING = 3;      // bit 0x004
constexpr int SUBKIND_PHONING = 4;      // bit 0x100

// One paper cassette as a refresh saw it.
struct CassetteReading {
  std::uint32_t nInstance;
  std::optional<std::int32_t> state;  // nullopt: its read failed
};

// The device's answers. A read that fails answers nullopt.
class DeviceItems {
 public:
  virtual ~DeviceItems() = default;
  // Instance 0 of an int32 device item.
  virtual std::optional<std::int32_t> Read(const DataItem& item) = 0;
  // Each cassette with its state, in the order the job server lists them;
  // nullopt when the list cannot be had.
  virtual std::optional<std::vector<CassetteReading>> ReadCassettes() = 0;
};

// The answers of the attached device through the job server client library.
// Main thread.
class VrnDeviceItems final : public DeviceItems {
 public:
  explicit VrnDeviceItems(VRNID device) : m_nDevice(device) {}
  std::optional<std::int32_t> Read(const DataItem& item) override;
  std::optional<std::vector<CassetteReading>> ReadCassettes() override;

 private:
  VRNID m_nDevice;
};

// What the main window knows about the device before reading it.
struct DeviceFacts {
  BOOL bAttached;
  std::int32_t nDeviceModel;
  int nJobKind;  // JOBKIND_...
  // The job server does not answer: nothing is read, and nothing of the
  // last job is shown as running.
  BOOL bServerAway = FALSE;
  // Printer condition bits the supplies give (SupplyConditionBits), used
  // when the printer's own bits say nothing of ink or cartridges.
  std::uint32_t nSupplyBits = 0;
};

// The printer condition bits the supplies stand for: 0x04 (ink low) for a
// supply below its low level, 0x08 (check cartridge) for an empty one or a
// full waste receptacle. A nearly full waste receptacle and a level the
// printer does not know give nothing. Any thread.
std::uint32_t SupplyConditionBits(const DeviceSupplies& found);

constexpr int kNoActivity = -1;

// A job the device reports: its kind (kNoActivity: none), the sub-kind of
// the activity bit that named it, and the job's id.
struct ActivityFinding {
  int nKind = kNoActivity;
  int nSubKind = 0;
  VRNID nJobId = 0;
};

// The decision: a severity with its code, or an activity, never both. The
// defaults are the record's values after a reset.
struct StatusFindings {
  BOOL bWarning = FALSE;
  BOOL bAttention = FALSE;
  int nStatusCode = SC_NONE;
  int nOpenTray = 0;  // 0: no cassette found open (the record keeps its value)
  BOOL bIdle = FALSE;
  BOOL bDownloading = FALSE;
  ActivityFinding activity;
  long nCurrentPage = 1;  // a scan's page, 1 for every other outcome
};

// The whole decision of a refresh, in its order of tests.
StatusFindings DecideDeviceStatus(const DeviceFacts& facts, DeviceItems& items);

// The error step: model, scanner state, printer condition bits (with the
// supplies' bits where the printer's say nothing of ink), cassettes.
void ReadDeviceErrors(std::int32_t model, DeviceItems& items, StatusFindings& findings, std::uint32_t supplyBits = 0);

// The activity decode of one job kind: the first of the kind's bits set in
// the word names the job; a job id that cannot be read gives the kind's
// Warning instead. A word with none of the kind's bits finds nothing.
void ReadScanActivity(std::uint32_t word, DeviceItems& items, StatusFindings& findings);
void ReadPrintActivity(std::uint32_t word, DeviceItems& items, StatusFindings& findings);
void ReadFaxActivity(std::uint32_t word, DeviceItems& items, StatusFindings& findings);

// Records activity `subKind` of job kind `kind` with the kind's setter
// (CMonitorWnd::SetScanActivity, SetPrintActivity, SetFaxActivity). Status
// lock held; any thread.
void SetJobActivity(int kind, int subKind);

// Clears every activity flag (idle and downloading included). Status lock
// held; any thread.
void ClearActivityFlags();

// Whether a refresh whose result is `statusCode` shows the hardware notice:
// once per stretch of SC_DEVICE_UNAVAILABLE. Updates `shownThisStretch`. A
// job server that does not answer says nothing about the device, so it
// neither shows the notice nor ends the stretch.
bool TakeUnavailableNotice(int statusCode, BOOL& shownThisStretch);
