// `device ...`: attach, detach, write items, change bits of an item in
// place, set cassettes, and show the device as the status server reads it.
// An attachment and bits set here outlast the command (until changed, or
// until the job server starts again).
#include "commands.h"
#include "drivers/device_config.h"
#include "item_values.h"
#include "report.h"
#include "session.h"

namespace ctl {
namespace {

// Carries out most of the device commands against the job server. The handlers follow one path:
// turn options and arguments into typed values, open a Session, find or attach the device, make
// the request, then print a report. Input is parsed before the session is opened, so a bad number
// ends the command before the server is involved. Requests made directly on the server go through
// Check, with a phrase saying what was being tried.
constexpr std::uint32_t kCassetteItem = 1034;

// Starts from the profile and replaces only what an option gives, so "--port 2" alone keeps the
// profile's model, mode and name. The name is checked after merging: an unusable one from the
// profile is refused as well, and an explicit empty --name is an error rather than a return to the
// profile's name.
drivers::DeviceConfig DeviceFromOptions(const Invocation& invocation) {
  drivers::DeviceConfig device = drivers::ReadDeviceConfig();
  device.model = static_cast<std::uint32_t>(invocation.Number("--model", 0, INT32_MAX).value_or(device.model));
  device.port = static_cast<std::uint32_t>(invocation.Number("--port", 0, 65535).value_or(device.port));
  device.portMode = static_cast<std::uint32_t>(invocation.Number("--port-mode", 0, 65535).value_or(device.portMode));
  device.name = invocation.Text("--name").value_or(device.name);
  if (device.name.empty() || device.name.size() > drivers::kMaxDeviceName) {
    throw UsageError("--name needs 1 to 63 characters");
  }
  return device;
}

// Describes the bytes that were encoded for the write; nothing is read back from the server for
// it.
Value ItemReport(jobd::ObjectId device, const jobd::client::ItemWrite& entry) {
  Value report = Value::Record();
  report.Set("device", device).Set("item", entry.item).Set("instance", entry.instance);
  report.Set("type", TypeName(entry.type)).Set("value", DescribeValue(entry.type, entry.bytes));
  return report;
}

// This command ends at once: what it wrote is to stand after its session,
// which would otherwise take it along.
void LeaveStanding(Session& session) {
  Check(session.Server().LeaveState(), "leave the device's state standing");
}

}  // namespace

int RunDeviceAttach(const Invocation& invocation) {
  const drivers::DeviceConfig config = DeviceFromOptions(invocation);
  // Tests whether the option was given, not whether it has text, so an empty URI still gets
  // through and removes the recorded printer. The device options are checked before this, so a bad
  // one leaves the profile unchanged; the write itself is not undone if attaching fails later.
  if (const std::optional<std::string> uri = DeviceUriOption(invocation)) {
    WriteDeviceUri(*uri);
  }
  Session session(invocation);
  jobd::ObjectId device = 0;
  Check(session.Server().AttachDevice(config.model, config.PortRecord(), config.name, &device), "attach the device");
  LeaveStanding(session);
  Value report = Value::Record();
  report.Set("device", device).Set("model", config.model).Set("name", config.name);
  report.Set("port", config.port).Set("portMode", config.portMode);
  PrintReport(invocation, report);
  return kExitOk;
}

int RunDeviceDetach(const Invocation& invocation) {
  Session session(invocation);
  const jobd::ObjectId device = session.DeviceId();
  Check(session.Server().DetachDevice(device), "detach the device");
  PrintReport(invocation, Value::Record().Set("device", device).Set("present", false));
  return kExitOk;
}

int RunDeviceSet(const Invocation& invocation) {
  // ParseRest has already made sure of exactly two arguments, as the table's row declares ITEM and
  // VALUE; changing that row means changing these indexes.
  const auto item = static_cast<std::uint32_t>(ParseNumber(invocation.Arguments()[0], 0, UINT32_MAX, "ITEM"));
  const auto instance = static_cast<std::uint32_t>(invocation.Number("--instance", 0, UINT32_MAX).value_or(0));
  const std::uint8_t type = TypeCode(invocation.Text("--type").value_or("int32"));
  const jobd::client::ItemWrite entry = EncodeItem(item, instance, type, invocation.Arguments()[1]);
  Session session(invocation);
  const jobd::ObjectId device = session.DeviceId();
  session.Write(device, {entry}, "write item " + std::to_string(item));
  PrintReport(invocation, ItemReport(device, entry));
  return kExitOk;
}

int RunDeviceBits(const Invocation& invocation) {
  const auto item = static_cast<std::uint32_t>(ParseNumber(invocation.Arguments()[0], 0, UINT32_MAX, "ITEM"));
  const auto instance = static_cast<std::uint32_t>(invocation.Number("--instance", 0, UINT32_MAX).value_or(0));
  const auto set = static_cast<std::uint32_t>(invocation.Number("--set", 0, UINT32_MAX).value_or(0));
  const auto clear = static_cast<std::uint32_t>(invocation.Number("--clear", 0, UINT32_MAX).value_or(0));
  Session session(invocation);
  const jobd::ObjectId device = session.DeviceId();
  std::uint32_t value = 0;
  // Both masks travel in one request, so no copy of the item is held here that another program's
  // change could make stale. A mask not given is 0 and names no bits. The last parameter receives
  // the value that the report shows.
  Check(session.Server().ChangeBits(device, item, instance, set, clear, &value),
        "change the bits of item " + std::to_string(item));
  LeaveStanding(session);
  Value report = Value::Record();
  report.Set("device", device).Set("item", item).Set("instance", instance).Set("value", value);
  PrintReport(invocation, report);
  return kExitOk;
}

int RunDeviceCassette(const Invocation& invocation) {
  const auto instance = static_cast<std::uint32_t>(ParseNumber(invocation.Arguments()[0], 0, UINT32_MAX, "INSTANCE"));
  // The state is signed, unlike the instance, and -1 reaches this point because a single dash does
  // not start an option.
  const std::int64_t state = ParseNumber(invocation.Arguments()[1], INT32_MIN, INT32_MAX, "STATE");
  Session session(invocation);
  const jobd::ObjectId device = session.DeviceId();
  const jobd::client::ItemWrite entry = Int32Item(kCassetteItem, state, instance);
  session.Write(device, {entry}, "write the cassette state");
  PrintReport(invocation, ItemReport(device, entry));
  return kExitOk;
}

// Gathers the description, the items and the job ids through separate requests, so a device in use
// may change between them. The jobs entry is set even when there are none, as an empty list.
int RunDeviceShow(const Invocation& invocation) {
  Session session(invocation);
  const jobd::ObjectId device = session.DeviceId();
  jobd::client::ObjectInfo info;
  Check(session.Server().GetObject(device, &info), "describe the device");
  Value report = Value::Record();
  report.Set("device", device).Set("name", info.name).Set("present", (info.flags & jobd::kFlagPresent) != 0);
  report.Set("items", ReadAllItems(session, device));
  Value jobs = Value::List();
  for (const jobd::ObjectId job : session.Members(jobd::SetKind::kDeviceJobs, device)) {
    jobs.Push(job);
  }
  report.Set("jobs", std::move(jobs));
  PrintReport(invocation, report);
  return kExitOk;
}

}  // namespace ctl
