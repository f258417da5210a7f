// The device as the job server knows it, written the way the peripheral
// would: attached while the printer answers, detached when it does not; the
// printer condition bits; the print job with its name, pages, status and
// state, and the activity bit and job id item that point at it; the
// printer's supplies. Only what
// changed is written, and the activity and condition words are changed bit
// by bit on the server, so the bits of the scanner and the fax that
// kestravon-ctl plays on the same device are kept.
//
// A lost job server is absorbed: the connection is dropped and the next call
// connects, attaches and writes everything again. Owned by the bridge's one
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"
#include "drivers/device_config.h"
#include "ipp_printer.h"
#include "printer_state.h"
#include "supplies/supplies.h"

namespace ippd {

// What the printer shows in one poll.
struct PrinterShows {
  std::string makeAndModel;
  Conditions conditions;
  std::optional<PrintJob> job;  // the job the printer works on
};

class DeviceItems {
 public:
  explicit DeviceItems(drivers::DeviceConfig config) : m_config(std::move(config)) {}

  // The IPP id of the job being shown; 0 when none.
  int FollowedJob() const { return m_job ? m_job->ippId : 0; }

  // Ends the followed job with job item state `state` (1 completed, 4 ended).
  void EndJob(std::uint32_t state);
  // Attaches the device when it is not, then shows the conditions and the job.
  void Show(const PrinterShows& shows);
  // Writes the supplies as the device's supply items when they differ from
  // those last written in this session (a supply count of 0 for none).
  void ShowSupplies(const std::vector<supplies::Supply>& supplies);
  // True until supplies were written in this session: after the device was
  // attached (again), the supplies are due.
  bool SuppliesDue() const { return m_device != 0 && !m_supplies; }

  // Ends the followed job (4) and detaches the device; nothing when detached.
  void Gone();

  // True while the device is attached on a job server that answers.
  bool Attached() const { return m_device != 0; }

 private:
  struct ShownJob {
    int ippId = 0;
    jobd::ObjectId object = 0;
    std::uint32_t activityBit = 0;
    int page = 0;
    int total = 0;
    std::uint32_t status = 0;
  };

  bool Connect();
  bool Check(std::uint32_t status, const char* what);
  void Attach(const std::string& makeAndModel);
  void ShowConditions(std::uint32_t bits);
  void StartJob(const PrintJob& job, std::uint32_t status);
  void UpdateJob(const PrintJob& job, std::uint32_t status);
  void PointAtJob(std::uint32_t bit);

  drivers::DeviceConfig m_config;
  std::optional<jobd::client::Connection> m_server;
  jobd::ObjectId m_device = 0;
  std::optional<std::uint32_t> m_conditionBits;  // as last written; nullopt: write anew
  std::optional<ShownJob> m_job;
  std::optional<std::vector<supplies::Supply>> m_supplies;  // as last written; nullopt: write anew
  int m_heldBack = 0;    // the IPP id of the last new job held back for a poll
  bool m_quiet = false;  // a failure was reported and no session succeeded since
};

}  // namespace ippd
