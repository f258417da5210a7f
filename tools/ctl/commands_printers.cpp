// `printers`: the IPP printers and CUPS queues this machine can see, as
// libcups finds them (the CUPS server's queues, and the printers announced
// on the network through DNS-SD), numbered, each with the URI the printer
// bridge follows; a number or a name of that list stands for the URI in
// --device-uri. `printers trust`: records an ipps:// printer's key as the
// printer bridge would at its first connection, or replaces it.
#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "client/known_servers.h"
#include "commands.h"
#include "printer_key.h"
#include "report.h"

namespace ctl {
namespace {

constexpr int kDefaultWaitMs = 2000;
// A printer announced on the network tells its service name, not its
// address: it is asked for that long at most.
constexpr int kResolveLimitMs = 3000;

struct FoundDestination {
  cups_dest_t* copy = nullptr;
  bool removed = false;
};

int Collect(void* data, unsigned flags, cups_dest_t* dest) {
  auto* found = static_cast<std::vector<FoundDestination>*>(data);
  // An instance (lpoptions) is its printer again with other options.
  if (dest->instance == nullptr) {
    FoundDestination entry;
    entry.removed = (flags & CUPS_DEST_FLAGS_REMOVED) != 0;
    cupsCopyDest(dest, 0, &entry.copy);
    found->push_back(entry);
  }
  return 1;
}

std::string Option(cups_dest_t* dest, const char* name) {
  const char* value = cupsGetOption(name, dest->num_options, dest->options);
  return value != nullptr ? value : "";
}

bool IsIppUri(const std::string& uri) { return uri.starts_with("ipp://") || uri.starts_with("ipps://"); }

// The ipp:// or ipps:// URI of a printer announced by its service name
// (ipps://NAME._ipps._tcp.local/): its host, port and resource, found by
// connecting to it; empty when it cannot be reached.
std::string ResolvedUri(cups_dest_t* dest, const std::string& announced) {
  std::array<char, 1024> resource{};
  http_t* http = cupsConnectDest(dest, CUPS_DEST_FLAGS_DEVICE, kResolveLimitMs, nullptr, resource.data(),
                                 resource.size(), nullptr, nullptr);
  if (http == nullptr) {
    return std::string();
  }
  std::array<char, 256> host{};
  httpGetHostname(http, host.data(), static_cast<int>(host.size()));
  const int port = httpAddrPort(httpGetAddress(http));
  httpClose(http);
  std::array<char, 1024> uri{};
  const char* scheme = announced.starts_with("ipps://") ? "ipps" : "ipp";
  if (httpAssembleURI(HTTP_URI_CODING_ALL, uri.data(), static_cast<int>(uri.size()), scheme, nullptr, host.data(),
                      port, resource.data()) < HTTP_URI_STATUS_OK) {
    return std::string();
  }
  return uri.data();
}

// A queue is followed through its CUPS server, a network printer directly.
std::optional<FoundPrinter> PrinterOf(cups_dest_t* dest) {
  FoundPrinter printer;
  printer.name = dest->name;
  printer.info = Option(dest, "printer-info");
  printer.uri = Option(dest, "printer-uri-supported");
  printer.queue = IsIppUri(printer.uri);
  if (!printer.queue) {
    const std::string device = Option(dest, "device-uri");
    const bool announced = device.find("._tcp") != std::string::npos;
    printer.uri = !IsIppUri(device) ? std::string() : announced ? ResolvedUri(dest, device) : device;
  }
  if (printer.uri.empty()) {
    return std::nullopt;
  }
  return printer;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

Value ListReport(const std::vector<FoundPrinter>& printers) {
  Value list = Value::List();
  for (std::size_t i = 0; i < printers.size(); ++i) {
    Value entry = Value::Record();
    entry.Set("number", static_cast<std::int64_t>(i + 1)).Set("name", printers[i].name);
    entry.Set("info", printers[i].info).Set("kind", printers[i].queue ? "queue" : "printer");
    entry.Set("uri", printers[i].uri);
    list.Push(std::move(entry));
  }
  return Value::Record().Set("printers", std::move(list));
}

// An ipps:// URI, or HOST[:PORT] of a printer that serves IPP over TLS.
ippd::PrinterAddress TrustAddress(const std::string& given) {
  if (given.find("://") != std::string::npos) {
    std::optional<ippd::PrinterAddress> address = ippd::AddressOf(given);
    if (!address || !address->encrypted) {
      throw UsageError(given + " is not an ipps:// printer URI (only a printer reached over TLS has a key)");
    }
    return *address;
  }
  const HostPort parsed = ParseHostPort(given, "PRINTER");
  ippd::PrinterAddress address;
  address.host = parsed.host;
  address.port = parsed.port.value_or(631);
  address.encrypted = true;
  return address;
}

}  // namespace

std::vector<FoundPrinter> FindPrinters(int waitMs) {
  std::vector<FoundDestination> found;
  cupsEnumDests(CUPS_DEST_FLAGS_NONE, waitMs, nullptr, 0, 0, Collect, &found);
  std::vector<FoundPrinter> printers;
  for (const FoundDestination& entry : found) {
    const bool removedLater = std::any_of(found.begin(), found.end(), [&entry](const FoundDestination& other) {
      return other.removed && &other != &entry && std::string(other.copy->name) == entry.copy->name;
    });
    if (!entry.removed && !removedLater) {
      if (std::optional<FoundPrinter> printer = PrinterOf(entry.copy)) {
        printers.push_back(std::move(*printer));
      }
    }
  }
  for (FoundDestination& entry : found) {
    cupsFreeDests(1, entry.copy);
  }
  // Queues first, each kind by name: the same machine lists them in the same order.
  std::sort(printers.begin(), printers.end(), [](const FoundPrinter& a, const FoundPrinter& b) {
    return a.queue != b.queue ? a.queue : a.name < b.name;
  });
  return printers;
}

std::string ChosenPrinterUri(const std::string& choice, std::string_view option) {
  const std::vector<FoundPrinter> printers = FindPrinters(kDefaultWaitMs);
  const bool number = !choice.empty() && std::all_of(choice.begin(), choice.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (number) {
    const std::size_t index = choice.size() <= 4 ? std::stoul(choice) : 0;
    if (index >= 1 && index <= printers.size()) {
      return printers[index - 1].uri;
    }
  } else {
    for (const FoundPrinter& printer : printers) {
      if (SameName(printer.name, choice)) {
        return printer.uri;
      }
    }
  }
  throw UsageError(std::string(option) + " " + choice + " is no ipp:// or ipps:// URI, and no number or name of the " +
                   std::to_string(printers.size()) + " printers kestravon-ctl printers lists");
}

int RunPrinters(const Invocation& invocation) {
  const int waitMs = static_cast<int>(invocation.Number("--wait-ms", 0, 60000).value_or(kDefaultWaitMs));
  const std::vector<FoundPrinter> printers = FindPrinters(waitMs);
  if (invocation.Json()) {
    PrintReport(invocation, ListReport(printers));
    return kExitOk;
  }
  if (printers.empty()) {
    std::cout << "No printer or CUPS queue was found.\n";
  }
  for (std::size_t i = 0; i < printers.size(); ++i) {
    const FoundPrinter& printer = printers[i];
    std::cout << (i + 1) << "  " << printer.name << "  " << printer.uri << (printer.queue ? "  (CUPS queue)" : "")
              << '\n';
  }
  std::cout.flush();
  return kExitOk;
}

int RunPrintersTrust(const Invocation& invocation) {
  const ippd::PrinterAddress address = TrustAddress(invocation.Arguments()[0]);
  // A bad --fingerprint is refused before anyone is asked.
  const std::optional<std::string> expected = FingerprintOption(invocation);
  const std::string name = ippd::KeyName(address);
  std::string problem;
  const std::string fingerprint = ippd::FetchPrinterKey(address, problem);
  if (fingerprint.empty()) {
    throw ServiceError(problem);
  }
  PeerKey key;
  key.peer = "the printer at " + name;
  key.name = name;
  key.fingerprint = fingerprint;
  key.expected = expected;
  key.whereToCheck = "on the printer (its certificate)";
  key.file = jobd::client::DefaultKnownPrintersFile();
  key.printers = true;
  key.reportField = "printer";
  return RecordPeerKey(invocation, key);
}

}  // namespace ctl
