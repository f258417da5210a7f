// `setup server|client`: writes the profile as the product's installer
// would: where the job server runs and whether it serves other machines,
// the device, the connection list, the default server and the fax settings
// the status server hands over at its next start.
#include <algorithm>
#include <array>
#include <cctype>

#include "commands.h"
#include "drivers/device_config.h"
#include "lanvo/connections.h"
#include "report.h"
#include "services/corsyn.h"

namespace ctl {
namespace {

constexpr const char* kConnectionsSection = "Kestravon Connections";
constexpr std::size_t kMaxServerName = 47;  // the status server reads the default server into 48 bytes

// The fax options and the "InstallReg" keys they become, in the installer's order.
constexpr std::array<std::pair<const char*, const char*>, 6> kFaxKeys{{
    {"--fax-received", "ReceivedFaxes"},
    {"--fax-cover", "CoverPageCompnay"},
    {"--fax-prefix", "Prefix"},
    {"--fax-heading", "FaxHeading"},
    {"--fax-number", "FaxNumber"},
    {"--fax-answer-mode", "AnswerMode"},
}};

// Stops at the first key that fails. Keys written before it stay written, since nothing here takes
// them back.
void Write(const char* section, const char* key, const std::string& value) {
  if (WrtProfileString(section, key, value.c_str()) != 0) {
    throw ServiceError(std::string("the profile could not be written (") + section + " / " + key + ")");
  }
}

}  // namespace

// Three results matter to the callers: no value when the option is absent, an empty string when
// the user asks for no device, and otherwise a checked URI.
std::optional<std::string> DeviceUriOption(const Invocation& invocation) {
  std::optional<std::string> uri = invocation.Text("--device-uri");
  const bool ipp = uri && (uri->starts_with("ipp://") || uri->starts_with("ipps://"));
  if (uri && !uri->empty() && !ipp && uri->find("://") != std::string::npos) {
    throw UsageError("--device-uri needs an ipp:// or ipps:// URI (kestravon-ctl printers lists them), a number or "
                     "name of that list, or \"\" for none");
  }
  if (uri && !uri->empty() && !ipp) {
    // This searches for printers again and takes the entry from that fresh list. It throws
    // UsageError when nothing matches.
    uri = ChosenPrinterUri(*uri, "--device-uri");
  }
  // Checked after the lookup, so a URI taken from the printer list is held to the same length and
  // one-line rule as a typed one.
  if (uri && (uri->size() > drivers::kMaxDeviceUri || uri->find_first_of("\r\n") != std::string::npos)) {
    throw UsageError("--device-uri needs at most 1023 characters on one line");
  }
  return uri;
}

// An empty URI means the key is removed, not stored empty. The key's existence is asked first, so
// having none to remove is not treated as a failed delete.
void WriteDeviceUri(const std::string& uri) {
  if (!uri.empty()) {
    Write(drivers::kDeviceSection, drivers::kDeviceUriKey, uri);
  } else if (ProfileKeyExist(drivers::kDeviceSection, drivers::kDeviceUriKey) != 0 &&
             DeleteProfileKey(drivers::kDeviceSection, drivers::kDeviceUriKey) != 0) {
    throw ServiceError(std::string("the profile could not be written (") + drivers::kDeviceSection + " / " +
                       drivers::kDeviceUriKey + ")");
  }
}

namespace {

void RefuseLineBreaks(const Invocation& invocation) {
  // Goes through the options the command declares and each value of a repeated one, so a new
  // option is covered without a change here.
  for (const OptionInfo& option : invocation.Command().options) {
    for (const std::string& value : invocation.Texts(option.name)) {
      if (value.find_first_of("\r\n") != std::string::npos) {
        throw UsageError(std::string(option.name) + " cannot hold a line break");
      }
    }
  }
}

drivers::DeviceConfig DeviceFromOptions(const Invocation& invocation) {
  // The stored configuration is the starting point and each option given replaces one field.
  // Running setup with only --port 5 keeps the stored model, port mode, name and URI. The name
  // check below therefore also applies to a stored name.
  drivers::DeviceConfig device = drivers::ReadDeviceConfig();
  device.model = static_cast<std::uint32_t>(invocation.Number("--device-model", 0, INT32_MAX).value_or(device.model));
  device.port = static_cast<std::uint32_t>(invocation.Number("--port", 0, 65535).value_or(device.port));
  device.portMode = static_cast<std::uint32_t>(invocation.Number("--port-mode", 0, 65535).value_or(device.portMode));
  device.name = invocation.Text("--device-name").value_or(device.name);
  if (device.name.empty() || device.name.size() > drivers::kMaxDeviceName) {
    throw UsageError("--device-name needs 1 to 63 characters");
  }
  // value_or falls back only when the option is absent, so an explicit "" replaces a stored URI
  // and later removes its key.
  device.deviceUri = DeviceUriOption(invocation).value_or(device.deviceUri);
  return device;
}

// Keeps the order of the command line, which becomes the Server1, Server2 numbering. One entry
// that cannot be parsed refuses the whole list.
std::vector<lanvo::Connection> ConnectionsFromOptions(const Invocation& invocation) {
  std::vector<lanvo::Connection> connections;
  for (const std::string& text : invocation.Texts("--connection")) {
    std::optional<lanvo::Connection> parsed = lanvo::ParseConnection(text);
    if (!parsed) {
      throw UsageError("--connection " + text + " is not HOST,DDS,unix:PATH or HOST,DDS,tcp:HOST:PORT");
    }
    connections.push_back(std::move(*parsed));
  }
  return connections;
}

// True when the six fax options are given; UsageError when only some are.
bool FaxSettingsGiven(const Invocation& invocation) {
  std::size_t given = 0;
  for (const auto& [option, key] : kFaxKeys) {
    given += invocation.Has(option) ? 1 : 0;
  }
  if (given != 0 && given != kFaxKeys.size()) {
    throw UsageError("the fax settings need all six --fax- options or none");
  }
  if (given != 0) {
    // The number itself is dropped: the call is made for its range, before anything is written.
    // RunSetup later writes the option's text as it was given.
    invocation.Number("--fax-answer-mode", 0, 65535);
  }
  return given != 0;
}

void WriteDevice(const drivers::DeviceConfig& device) {
  Write(drivers::kDeviceSection, drivers::kModelKey, std::to_string(device.model));
  Write(drivers::kDeviceSection, drivers::kNameKey, device.name);
  Write(drivers::kDeviceSection, drivers::kPortKey, std::to_string(device.port));
  Write(drivers::kDeviceSection, drivers::kPortModeKey, std::to_string(device.portMode));
  WriteDeviceUri(device.deviceUri);
}

// Writes Server1..N and removes the numbers after them, so the list is
// exactly the one given.
void WriteConnections(const std::vector<lanvo::Connection>& connections) {
  std::size_t number = 1;
  for (const lanvo::Connection& connection : connections) {
    Write(kConnectionsSection, ("Server" + std::to_string(number++)).c_str(), lanvo::FormatConnection(connection));
  }
  // The count carries on from the loop above: after two connections it starts at Server3, and with
  // an empty list at Server1. It ends at the first number that has no key.
  for (;; ++number) {
    const std::string key = "Server" + std::to_string(number);
    if (ProfileKeyExist(kConnectionsSection, key.c_str()) == 0) {
      break;
    }
    if (DeleteProfileKey(kConnectionsSection, key.c_str()) != 0) {
      throw ServiceError("the profile could not be written (" + std::string(kConnectionsSection) + " / " + key + ")");
    }
  }
}

// The port stays optional in the result. A host alone only names the default server, while
// HOST:PORT also makes RunSetup add a TCP entry to the connection list.
std::optional<HostPort> DefaultServerOption(const Invocation& invocation, bool server) {
  const std::optional<std::string> text = invocation.Text("--default-server");
  if (!text) {
    return std::nullopt;
  }
  HostPort parsed = ParseHostPort(*text, "--default-server");
  if (parsed.host.size() > kMaxServerName) {
    throw UsageError("--default-server needs a host of at most 47 characters");
  }
  // Because of this refusal, a result with a port always belongs to a client setup, which RunSetup
  // relies on when it extends the list.
  if (parsed.port && server) {
    throw UsageError("--default-server HOST:PORT is for setup client (a server machine uses its own job server)");
  }
  return parsed;
}

std::optional<std::uint16_t> ShareOption(const Invocation& invocation, bool server) {
  if (!invocation.Has("--share")) {
    return std::nullopt;
  }
  if (!server) {
    throw UsageError("--share is for setup server");
  }
  // --share without a value, or with an empty one, takes kSharePort; --share 7000 gives 7000. An
  // absent option has already returned no value, which leaves the stored listen setting alone.
  const std::string port = invocation.Text("--share").value_or("");
  return port.empty() ? kSharePort : static_cast<std::uint16_t>(ParseNumber(port, 1, 65535, "--share"));
}

// The default server's TCP entry (DDS name Kestravon) joins the list unless the host is listed already.
void AddRemoteServer(std::vector<lanvo::Connection>& connections, const HostPort& remote) {
  // Only the host name is compared, ignoring case, so Office matches office. An entry already
  // listed keeps its own DDS name and endpoint, even if the port given now differs.
  const bool listed = std::any_of(connections.begin(), connections.end(), [&remote](const lanvo::Connection& known) {
    return known.hostName.size() == remote.host.size() &&
           std::equal(known.hostName.begin(), known.hostName.end(), remote.host.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  });
  if (!listed) {
    // The port is dereferenced without a test, so callers must pass a remote that has one.
    const lanvo::Endpoint endpoint{lanvo::Endpoint::Kind::Tcp, "", remote.host, *remote.port};
    connections.push_back(lanvo::Connection{remote.host, "Kestravon", endpoint});
  }
}

Value DeviceReport(const drivers::DeviceConfig& device) {
  Value report = Value::Record();
  report.Set("model", device.model).Set("name", device.name).Set("port", device.port).Set("portMode", device.portMode);
  report.Set("deviceUri", device.deviceUri.empty() ? Value() : Value(device.deviceUri));
  return report;
}

}  // namespace

// Every option is read and checked before the first Write, so a usage error leaves the profile as
// it was. Keep new checks above that point. A write that fails later leaves the earlier keys
// changed.
int RunSetup(const Invocation& invocation) {
  RefuseLineBreaks(invocation);
  const bool server = invocation.Command().words.at(1) == "server";
  const drivers::DeviceConfig device = DeviceFromOptions(invocation);
  std::vector<lanvo::Connection> connections = ConnectionsFromOptions(invocation);
  const std::optional<HostPort> defaultServer = DefaultServerOption(invocation, server);
  const std::optional<std::uint16_t> share = ShareOption(invocation, server);
  const bool fax = FaxSettingsGiven(invocation);

  Write("Kestravon Network Services", "Server Installed", server ? "1" : "0");
  WriteDevice(device);
  if (defaultServer && defaultServer->port) {
    // The connection list read now holds no local server: it was just turned off.
    if (!invocation.Has("--connection")) {
      // WriteConnections replaces the whole list, so the stored entries are loaded first;
      // otherwise adding the default server would drop them.
      connections = lanvo::ReadConnections();
    }
    AddRemoteServer(connections, *defaultServer);
  }
  // With neither option the local list is empty, and writing it would delete the stored
  // connections, so the step is skipped.
  if (invocation.Has("--connection") || (defaultServer && defaultServer->port)) {
    WriteConnections(connections);
  }
  if (defaultServer) {
    // Only the host goes here; a port given with it is kept in the connection entry.
    Write("VrnUtil", "DefaultDDSServer", defaultServer->host);
  }
  if (share) {
    Write("Kestravon Job Server", "Listen", "*:" + std::to_string(*share));
  }
  for (const auto& [option, key] : kFaxKeys) {
    if (fax) {
      // The dereference relies on fax being true only when all six options were given.
      Write("InstallReg", key, *invocation.Text(option));
    }
  }

  Value report = Value::Record();
  report.Set("serverInstalled", server ? 1 : 0).Set("device", DeviceReport(device));
  Value listed = Value::List();
  // Read back from the profile, so the report shows the stored list even when this run did not
  // change it. The default server and listen fields below show only what this run was given.
  for (const lanvo::Connection& connection : lanvo::ReadConnections()) {
    listed.Push(lanvo::FormatConnection(connection));
  }
  report.Set("connections", std::move(listed));
  report.Set("defaultServer", defaultServer ? Value(defaultServer->host) : Value());
  report.Set("listen", share ? Value("*:" + std::to_string(*share)) : Value());
  report.Set("faxSettings", fax);
  PrintReport(invocation, report);
  return kExitOk;
}

}  // namespace ctl
