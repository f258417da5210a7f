// Writing the printer's state into the job server.
#include "device_items.h"

#include <algorithm>
#include <cstdio>

namespace ippd {
namespace {

// Device items.
constexpr std::uint32_t kActivityItem = 1033;
constexpr std::uint32_t kConditionItem = 1036;
constexpr std::uint32_t kPrintJobItem = 1037;         // the job of activity bit 0x01 (with page count)
constexpr std::uint32_t kUncountedPrintJobItem = 1044;  // the job of activity bit 0x40 (no page count)
constexpr std::uint32_t kCountedPrinting = 0x01;
constexpr std::uint32_t kUncountedPrinting = 0x40;
// Job items.
constexpr std::uint32_t kStateItem = 1001;
constexpr std::uint32_t kStatusItem = 1002;
constexpr std::uint32_t kTotalPagesItem = 1004;
constexpr std::uint32_t kPageItem = 1005;
constexpr std::uint32_t kNameItem = 1014;
// Texts as the status server reads them: a device name of 22 bytes and a job
// name of 48, each with its zero.
constexpr std::size_t kMaxDeviceName = 21;
constexpr std::size_t kMaxJobName = 47;

jobd::client::ItemWrite Int32Item(std::uint32_t item, std::uint32_t value) {
  return {item, 0, static_cast<std::uint8_t>(jobd::ItemType::kInt32), 4,
          {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

jobd::client::ItemWrite TextItem(std::uint32_t item, const std::string& text) {
  return {item, 0, static_cast<std::uint8_t>(jobd::ItemType::kText), static_cast<std::uint16_t>(text.size() + 1),
          std::vector<std::uint8_t>(text.begin(), text.end())};
}

jobd::client::ItemWrite WriteOf(const supplies::ItemValue& value) {
  jobd::client::ItemWrite write = value.isText ? TextItem(value.item, value.text)
                                               : Int32Item(value.item, static_cast<std::uint32_t>(value.number));
  write.instance = value.instance;
  return write;
}

// At most `limit` bytes of `text`, never ending inside a UTF-8 character.
std::string Cut(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

// The page being printed: the one after those completed, never past the total.
int PageOf(const PrintJob& job) {
  const int page = job.completed + 1;
  return job.total > 0 && page > job.total ? job.total : page;
}

}  // namespace

bool DeviceItems::Connect() {
  if (m_server) {
    return true;
  }
  const std::optional<lanvo::Connection> server = drivers::DeviceServer();
  if (!server) {
    std::fprintf(stderr, "kestravon-ippd: no job server is set up (kestravon-ctl setup server sets one up).\n");
    return false;
  }
  m_server.emplace();
  std::uint32_t status = m_server->Open(drivers::ClientEndpoint(server->endpoint));
  if (status == 0) {
    status = m_server->Login(jobd::ClientKind::kTool, server->ddsName);
  }
  if (!Check(status, "take a session")) {
    return false;
  }
  m_quiet = false;
  return true;
}

// On a failure everything is forgotten: the next poll starts with a new
// session and writes the whole state again.
bool DeviceItems::Check(std::uint32_t status, const char* what) {
  if (status == 0) {
    return true;
  }
  // Said once per stretch of failures, not at every poll.
  if (!m_quiet) {
    std::fprintf(stderr, "kestravon-ippd: the job server did not %s (%s); trying again at every poll.\n", what,
                 jobd::client::StatusName(status));
  }
  m_quiet = true;
  m_server.reset();
  m_device = 0;
  m_conditionBits.reset();
  m_job.reset();
  m_supplies.reset();
  return false;
}

// Attached under the profile's device name, so that the bridge finds its own
// device object again whatever the printer calls itself: a printer whose
// make and model changes (new firmware, another printer at the same address)
// adds no object to the job server. The device's name item shows the make
// and model.
void DeviceItems::Attach(const std::string& makeAndModel) {
  const std::string name = makeAndModel.empty() ? m_config.name : Cut(makeAndModel, kMaxDeviceName);
  jobd::ObjectId device = 0;
  if (!Check(m_server->AttachDevice(m_config.model, m_config.PortRecord(), m_config.name, &device),
             "attach the device")) {
    return;
  }
  const std::vector<jobd::client::ItemWrite> shown{TextItem(kNameItem, name)};
  if (name != m_config.name && !Check(m_server->WriteItems(device, shown), "name the device")) {
    return;
  }
  m_device = device;
  std::fprintf(stderr, "kestravon-ippd: the printer answers; device \"%s\" attached.\n", name.c_str());
}

void DeviceItems::Show(const PrinterShows& shows) {
  if (!Connect()) {
    return;
  }
  if (m_device == 0) {
    Attach(shows.makeAndModel);
  }
  if (m_device != 0) {
    ShowConditions(shows.conditions.bits);
  }
  // A printer that learns the job's total as it starts gets one poll to tell
  // it, so that the job is not shown without a page count for a moment.
  if (shows.job && !m_job && shows.job->total == 0 && m_heldBack != shows.job->id) {
    m_heldBack = shows.job->id;
    return;
  }
  if (m_device != 0 && shows.job) {
    const std::uint32_t status = shows.conditions.jobStatus;
    m_job ? UpdateJob(*shows.job, status) : StartJob(*shows.job, status);
  }
}

void DeviceItems::ShowConditions(std::uint32_t bits) {
  if (m_conditionBits == bits) {
    return;
  }
  if (Check(m_server->ChangeBits(m_device, kConditionItem, 0, bits, kOwnedConditionBits & ~bits),
            "change the printer condition")) {
    m_conditionBits = bits;
  }
}

// The supplies' items go in writes of at most 64 entries, the count last, so
// that a reader never sees a count whose supplies are not there yet. The
// instances of supplies that are gone are deleted after the count shrank.
void DeviceItems::ShowSupplies(const std::vector<supplies::Supply>& list) {
  if (m_device == 0 || m_supplies == list) {
    return;
  }
  const std::vector<supplies::ItemValue> values = supplies::ItemsOf(list);
  for (std::size_t first = 0; first < values.size(); first += supplies::kItemsPerWrite) {
    std::vector<jobd::client::ItemWrite> writes;
    for (std::size_t i = first; i < values.size() && i < first + supplies::kItemsPerWrite; ++i) {
      writes.push_back(WriteOf(values[i]));
    }
    if (!Check(m_server->WriteItems(m_device, writes), "write the supplies")) {
      return;
    }
  }
  const std::size_t shown = std::min(list.size(), supplies::kMaxSupplies);
  const std::size_t before = m_supplies ? std::min(m_supplies->size(), supplies::kMaxSupplies) : 0;
  for (std::size_t instance = shown; instance < before; ++instance) {
    for (const std::uint32_t item : {supplies::kNameItem, supplies::kColorItem, supplies::kTypeItem,
                                     supplies::kLevelItem, supplies::kLowItem, supplies::kHighItem}) {
      // A supply item already gone is what was wanted.
      m_server->DeleteItem(m_device, item, static_cast<std::uint32_t>(instance));
    }
  }
  m_supplies = list;
}

void DeviceItems::StartJob(const PrintJob& job, std::uint32_t status) {
  const std::string name = Cut(job.name.empty() ? "Job " + std::to_string(job.id) : job.name, kMaxJobName);
  jobd::ObjectId object = 0;
  if (!Check(m_server->CreateObject(jobd::ObjectKind::kJob, m_device, static_cast<std::uint32_t>(jobd::JobKind::kPrint),
                                    name, &object),
             "make the print job")) {
    return;
  }
  const std::vector<jobd::client::ItemWrite> items{
      TextItem(kNameItem, name), Int32Item(kTotalPagesItem, static_cast<std::uint32_t>(job.total)),
      Int32Item(kPageItem, static_cast<std::uint32_t>(PageOf(job))), Int32Item(kStatusItem, status),
      Int32Item(kStateItem, kJobRunning)};
  if (!Check(m_server->WriteItems(object, items), "write the print job")) {
    return;
  }
  m_job = ShownJob{job.id, object, 0, PageOf(job), job.total, status};
  PointAtJob(job.total > 0 ? kCountedPrinting : kUncountedPrinting);
}

void DeviceItems::UpdateJob(const PrintJob& job, std::uint32_t status) {
  const int page = PageOf(job);
  if (page != m_job->page || job.total != m_job->total || status != m_job->status) {
    const std::vector<jobd::client::ItemWrite> items{Int32Item(kTotalPagesItem, static_cast<std::uint32_t>(job.total)),
                                                     Int32Item(kPageItem, static_cast<std::uint32_t>(page)),
                                                     Int32Item(kStatusItem, status)};
    if (!Check(m_server->WriteItems(m_job->object, items), "write the print job")) {
      return;
    }
    m_job->page = page;
    m_job->total = job.total;
    m_job->status = status;
  }
  // A total that becomes known moves the job to the activity with a page count.
  PointAtJob(job.total > 0 ? kCountedPrinting : kUncountedPrinting);
}

// The job id item first, then the activity bit: whoever sees the bit finds its job.
void DeviceItems::PointAtJob(std::uint32_t bit) {
  if (m_job->activityBit == bit) {
    return;
  }
  const std::uint32_t item = bit == kCountedPrinting ? kPrintJobItem : kUncountedPrintJobItem;
  const std::vector<jobd::client::ItemWrite> pointer{Int32Item(item, m_job->object)};
  if (Check(m_server->WriteItems(m_device, pointer), "name the device's job") &&
      Check(m_server->ChangeBits(m_device, kActivityItem, 0, bit, m_job->activityBit), "start the printing activity")) {
    m_job->activityBit = bit;
  }
}

void DeviceItems::EndJob(std::uint32_t state) {
  if (!m_job || !m_server) {
    m_job.reset();
    return;
  }
  const ShownJob job = *m_job;
  m_job.reset();
  const std::vector<jobd::client::ItemWrite> end{Int32Item(kStateItem, state)};
  if (Check(m_server->ChangeBits(m_device, kActivityItem, 0, 0, job.activityBit), "end the printing activity")) {
    Check(m_server->WriteItems(job.object, end), "end the print job");
  }
}

void DeviceItems::Gone() {
  if (m_device == 0) {
    return;
  }
  EndJob(kJobEnded);
  if (m_device != 0 && Check(m_server->DetachDevice(m_device), "detach the device")) {
    std::fprintf(stderr, "kestravon-ippd: the printer does not answer; device detached.\n");
    m_device = 0;
    m_conditionBits.reset();
    m_supplies.reset();
  }
}

}  // namespace ippd
