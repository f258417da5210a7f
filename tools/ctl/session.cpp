// Choosing the job server and talking to it.
#include "session.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "drivers/device_config.h"
#include "lanvo/connections.h"

namespace ctl {
namespace {

using jobd::client::Endpoint;

// A tool waits longer than the status server's tight limits: a busy machine
// must not make a test flaky.
constexpr std::chrono::milliseconds kConnectLimit{3000};
// Picks a job server from the command-line options, logs in, and offers lookups on that
// connection. The Session constructor chooses, opens and logs in, in that order, so a constructed
// session is ready for use, and its login result supplies the user id that InboxId needs. Check
// turns a nonzero status into a thrown ServiceError; a few methods look at the status first, where
// one particular code has a better answer. Int32Item and TextItem build write entries and need no
// session.
constexpr std::chrono::milliseconds kCallLimit{10000};
// A value holds at most 4096 bytes; a text is written with its zero.
constexpr std::size_t kMaxText = 4095;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The server the options choose and the DDS name to log in with. Without
// --server it is the one this machine uses, as the device driver finds it:
// on a client machine, the default server of the connection list.
lanvo::Connection ChooseServer(const Invocation& invocation) {
  const std::string dds = invocation.Text("--dds").value_or("");
  // A socket path is a complete endpoint, so the connection list is not searched. The --dds name,
  // or an empty one, is still used to log in.
  if (const std::optional<std::string> socket = invocation.Text("--socket")) {
    if (invocation.Has("--server")) {
      throw UsageError("--socket and --server cannot be used together");
    }
    return {"", dds, {lanvo::Endpoint::Kind::Unix, *socket, "", 0}};
  }
  const lanvo::Connection local = lanvo::LocalServer();
  const std::optional<std::string> named = invocation.Text("--server");
  const lanvo::Connection used = drivers::DeviceServer().value_or(local);
  // A --dds that matches the default server's name, in any case, changes nothing. A different name
  // is searched for below under that server's host.
  if (!named && (dds.empty() || SameName(dds, used.ddsName))) {
    return used;
  }
  const std::string host = named.value_or(used.hostName);
  if (std::optional<lanvo::Connection> known = lanvo::FindConnection(host, dds)) {
    return *known;
  }
  // The local server is accepted even when the connection list does not hold it.
  if (SameName(host, local.hostName) && (dds.empty() || SameName(dds, local.ddsName))) {
    return local;
  }
  throw UsageError("no job server " + host + (dds.empty() ? "" : " " + dds) + " is in the connection list");
}

}  // namespace

void Check(std::uint32_t status, std::string_view what) {
  if (status != 0) {
    throw ServiceError("the job server refused to " + std::string(what) + " (" +
                       jobd::client::StatusName(status) + ")");
  }
}

Session::Session(const Invocation& invocation, jobd::ClientKind kind) {
  const lanvo::Connection server = ChooseServer(invocation);
  const Endpoint endpoint = drivers::ClientEndpoint(server.endpoint);
  // Set before Open, because the message for a failed connection uses it.
  m_where = jobd::client::FormatEndpoint(endpoint);
  jobd::client::Options options;
  options.connectLimit = kConnectLimit;
  options.callLimit = kCallLimit;
  if (const std::uint32_t status = m_connection.Open(endpoint, options); status != 0) {
    const std::string& problem = m_connection.Problem();
    // The connection's own description of the problem is preferred; the status name follows either
    // way.
    throw ServiceError((problem.empty() ? "no job server answers at " + m_where : problem) + " (" +
                       jobd::client::StatusName(status) + ")");
  }
  Check(m_connection.Login(kind, server.ddsName, &m_login), "log in");
}

jobd::ObjectId Session::DeviceId() {
  jobd::ObjectId device = 0;
  const std::uint32_t status = m_connection.GetDeviceId(&device);
  // Told apart from other statuses so that the user learns how to attach a device instead of
  // reading that the server refused.
  if (status == static_cast<std::uint32_t>(jobd::Status::kDeviceAbsent)) {
    throw ServiceError("no device is attached (kestravon-ctl device attach attaches one)");
  }
  Check(status, "name the attached device");
  return device;
}

jobd::ObjectId Session::InboxId() {
  jobd::ObjectId inbox = 0;
  Check(m_connection.GetUserFolder(m_login.userId, jobd::kFolderInbox, &inbox), "find the InBox");
  return inbox;
}

jobd::ObjectId Session::FailedJobsId() {
  jobd::ObjectId failed = 0;
  std::uint32_t status = m_connection.GetWellKnownId(jobd::kWellKnownFailedJobs, &failed);
  // Only this status leads to InitDb, and the lookup is repeated just once. Any other failure,
  // including one from the second try, reaches the Check below.
  if (status == static_cast<std::uint32_t>(jobd::Status::kNotInitialized)) {
    Check(m_connection.InitDb(), "initialise its database");
    status = m_connection.GetWellKnownId(jobd::kWellKnownFailedJobs, &failed);
  }
  Check(status, "name the failed-jobs object");
  return failed;
}

// The set is held by the server and read one member at a time, by index from 0 to count - 1. A set
// of 3 members takes five calls: one to make it, three to read it and one to release it.
std::vector<jobd::ObjectId> Session::Members(jobd::SetKind kind, jobd::ObjectId object) {
  jobd::SetId set = 0;
  std::uint32_t count = 0;
  Check(m_connection.EstablishSet(static_cast<std::uint32_t>(kind), object, &set, &count), "make a set");
  std::vector<jobd::ObjectId> members;
  for (std::uint32_t index = 0; index < count; ++index) {
    jobd::ObjectId member = 0;
    Check(m_connection.GetSetMember(set, index, &member), "give a set member");
    members.push_back(member);
  }
  // Comes after the loop, since each GetSetMember call needs the set's id.
  m_connection.ReleaseSet(set);
  return members;
}

void Session::Write(jobd::ObjectId object, const std::vector<jobd::client::ItemWrite>& entries, std::string_view what) {
  Check(m_connection.WriteItems(object, entries), what);
}

// Keeps the low 32 bits, lowest byte first: 258 becomes 02 01 00 00, and -1 and 4294967295 both
// become ff ff ff ff.
jobd::client::ItemWrite Int32Item(std::uint32_t item, std::int64_t value, std::uint32_t instance) {
  const auto word = static_cast<std::uint32_t>(value);
  return {item, instance, static_cast<std::uint8_t>(jobd::ItemType::kInt32), 4,
          {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
           static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)}};
}

jobd::client::ItemWrite TextItem(std::uint32_t item, const std::string& text, std::uint32_t instance) {
  if (text.size() > kMaxText) {
    throw UsageError("a text of " + std::to_string(text.size()) + " bytes is longer than the job server keeps (" +
                     std::to_string(kMaxText) + ")");
  }
  // The declared length counts the closing zero, but the bytes leave it out: "ab" goes with length
  // 3 and two bytes. The limit above keeps this length at 4096 or less, so it fits 16 bits.
  return {item, instance, static_cast<std::uint8_t>(jobd::ItemType::kText), static_cast<std::uint16_t>(text.size() + 1),
          std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace ctl
