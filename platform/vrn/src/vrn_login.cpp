// Opening and closing the library and its login: to a server named by host
// and DDS name (VrnLoginDDS), or to the server the utility library picks
// (VuLogin); the server's name and mode.
#include <algorithm>

#include "drivers/device_config.h"
#include "library.h"
#include "lanvo/connections.h"
#include "services/corsyn.h"
#include "services/vrn.h"
#include "text_copy.h"

namespace {

using vrn::Library;
using vrn::Target;

constexpr KSTATUS kBadArgument = jobd::ToWire(jobd::Status::kBadArgument);

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

Target ToTarget(const lanvo::Connection& connection, const std::string& loginDdsName) {
  return Target{drivers::ClientEndpoint(connection.endpoint), connection.hostName, loginDdsName};
}

// The endpoint of (host, DDS name): the connection list's entry, else this
// machine's own server when the names are its names.
std::vector<Target> NamedTargets(const std::string& host, const std::string& ddsName) {
  if (const auto known = lanvo::FindConnection(host, ddsName)) {
    return {ToTarget(*known, ddsName)};
  }
  const lanvo::Connection local = lanvo::LocalServer();
  if (EqualNoCase(host, local.hostName) && (ddsName.empty() || EqualNoCase(ddsName, local.ddsName))) {
    return {ToTarget(local, ddsName)};
  }
  return {};
}

// The servers VuLogin tries, in order: the profile's default server when the
// connection list knows it, this machine's server, then every known server.
// The first that accepts the login is used.
std::vector<Target> UtilityTargets() {
  std::vector<lanvo::Connection> candidates;
  char configured[64] = {};
  ReadProfileStr("VrnUtil", "DefaultDDSServer", configured, sizeof configured, "");
  if (configured[0] != '\0') {
    if (auto known = lanvo::FindConnection(configured, "")) {
      candidates.push_back(std::move(*known));
    }
  }
  candidates.push_back(lanvo::LocalServer());
  for (lanvo::Connection& connection : lanvo::ReadConnections()) {
    candidates.push_back(std::move(connection));
  }
  std::vector<Target> targets;
  for (const lanvo::Connection& candidate : candidates) {
    Target target = ToTarget(candidate, candidate.ddsName);
    const bool seen = std::any_of(targets.begin(), targets.end(), [&target](const Target& known) {
      return jobd::client::FormatEndpoint(known.endpoint) == jobd::client::FormatEndpoint(target.endpoint);
    });
    if (!seen) {
      targets.push_back(std::move(target));
    }
  }
  return targets;
}

}  // namespace

KSTATUS VrnInitialize() { return Library::Instance().Open(); }

KSTATUS VrnShutdown() { return Library::Instance().Close(); }

KSTATUS VrnLoginDDS(const char* hostName, const char* ddsName, VRNID* user, int /*a*/, int /*b*/) {
  if (hostName == nullptr || user == nullptr) {
    return kBadArgument;
  }
  const std::string host = hostName;
  const std::string dds = ddsName != nullptr ? ddsName : "";
  jobd::client::LoginInfo login;
  const KSTATUS status =
      Library::Instance().Login(NamedTargets(host, dds), vrn::LoginOrigin::kNamedServer, &login, nullptr);
  if (status == 0) {
    *user = login.userId;
  }
  return status;
}

KSTATUS VrnLogoutDDS(int /*n*/) { return Library::Instance().Logout(std::nullopt); }

KSTATUS VuLogin(VRNID* user, VRNID* login, int /*mode*/) {
  if (user == nullptr || login == nullptr) {
    return kBadArgument;
  }
  jobd::client::LoginInfo info;
  VRNID handle = 0;
  const KSTATUS status = Library::Instance().Login(UtilityTargets(), vrn::LoginOrigin::kUtility, &info, &handle);
  if (status == 0) {
    *user = info.userId;
    *login = handle;
  }
  return status;
}

KSTATUS VuLogout(VRNID login) { return Library::Instance().Logout(login); }

KSTATUS VrnGetServerName(char* name48) {
  if (name48 == nullptr) {
    return kBadArgument;
  }
  std::string name;
  const KSTATUS status = Library::Instance().ServerName(&name);
  vrn::CopyText(name48, 48, status == 0 ? name : std::string());
  return status;
}

KSTATUS VrnGetServerMode(std::uint16_t* mode) {
  return mode == nullptr ? kBadArgument : Library::Instance().ServerMode(mode);
}
