// The known servers: the count and names for the enabling test of the
// server switch, and the utility library's selection dialog. Both read the
// network services' connection list; neither talks to a server.
#include <algorithm>

#include "engine/status.h"
#include "lanvo/connections.h"
#include "server_dialog.h"
#include "services/vrn.h"
#include "text_copy.h"
#include "vrn/statuses.h"

namespace {

// Both server calls take a fresh copy of the connection list from lanvo::ReadConnections and keep
// no list between calls. One copies DDS names into a caller's array up to a given limit. The other
// fills host and DDS names, lets the user pick a row and hands back its index, which refers to the
// array filled in that same call. Status 0 means success.
constexpr KSTATUS kBadArgument = jobd::ToWire(jobd::Status::kBadArgument);
// Entries the dialog's caller has room for.
constexpr std::size_t kDialogEntries = 64;

// Folds only A to Z, so other bytes must match exactly. b must not be null, because a std::string
// is built from it.
bool EqualNoCase(const std::string& a, const char* b) {
  const std::string other = b;
  // The size test must come first: std::equal takes its length from a alone and would read past a
  // shorter other.
  return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// Each entry's name is the server's DDS name.
KSTATUS VrnGetServersList(ServerListEntry* list, std::uint32_t max, std::uint16_t* count) {
  // A null list is accepted only with max 0, where nothing is written and the count comes back as
  // 0.
  if (count == nullptr || (list == nullptr && max > 0)) {
    return kBadArgument;
  }
  const std::vector<lanvo::Connection> connections = lanvo::ReadConnections();
  // The count is 16 bits wide, so the fill stops at 65535. With 70000 connections and a max of
  // 100000, an uncapped count would wrap to 4464.
  const std::size_t filled = std::min<std::size_t>({connections.size(), max, 0xFFFF});
  for (std::size_t i = 0; i < filled; ++i) {
    vrn::CopyText(list[i].szName, sizeof list[i].szName, connections[i].ddsName);
  }
  *count = static_cast<std::uint16_t>(filled);
  return 0;
}

KSTATUS VuSelectFromDDSServerDialog(const char* currentHost, ServerConnectionEntry* entries, std::uint32_t* index) {
  if (entries == nullptr || index == nullptr) {
    return kBadArgument;
  }
  std::vector<lanvo::Connection> connections = lanvo::ReadConnections();
  // The call receives no array size, so entries must hold 64 elements. Connections past the 64th
  // are neither offered nor preselected.
  if (connections.size() > kDialogEntries) {
    connections.resize(kDialogEntries);
  }
  if (connections.empty()) {
    return vrn::kStatusNoServers;
  }
  std::vector<std::string> shown;
  std::optional<int> current;
  // Entries and shown rows are filled in step, so the row chosen in the dialog is also the index
  // into entries. The entries are already written if the user then cancels, while *index is left
  // alone.
  for (std::size_t i = 0; i < connections.size(); ++i) {
    vrn::CopyText(entries[i].szHostName, sizeof entries[i].szHostName, connections[i].hostName);
    vrn::CopyText(entries[i].szDdsName, sizeof entries[i].szDdsName, connections[i].ddsName);
    shown.push_back(connections[i].hostName + " (" + connections[i].ddsName + ")");
    // The first matching host wins. Without a match, or with a null currentHost, row 0 is
    // preselected.
    if (currentHost != nullptr && !current && EqualNoCase(connections[i].hostName, currentHost)) {
      current = static_cast<int>(i);
    }
  }
  vrn::CServerSelectDlg dialog(std::move(shown), current.value_or(0));
  const std::optional<int> chosen = dialog.Choose();
  if (!chosen) {
    return vrn::kStatusCancelled;
  }
  *index = static_cast<std::uint32_t>(*chosen);
  return 0;
}

// Assigns over the responder held by vrn::ServerDialogResponder(), so a later call replaces an
// earlier one.
void vrntest::SetServerDialogResponder(ServerDialogResponder responder) {
  vrn::ServerDialogResponder() = std::move(responder);
}
