// kestravon-ctl's session with a job server: which server the common options
// (--server, --dds, --socket) choose, the logged-in connection, and the
// lookups several commands share. Every failure is thrown: a ServiceError for
// what the server or the transport answered, a UsageError for a server name
// that is not known. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "client/client.h"

namespace ctl {

class Session {
 public:
  // Connects to the chosen job server and logs in as `kind`.
  explicit Session(const Invocation& invocation, jobd::ClientKind kind = jobd::ClientKind::kTool);

  jobd::client::Connection& Server() { return m_connection; }
  const jobd::client::LoginInfo& Login() const { return m_login; }
  // Where the session connected, as "unix:PATH" or "tcp:HOST:PORT".
  const std::string& Where() const { return m_where; }

  // The present device; ServiceError "no device is attached" otherwise.
  jobd::ObjectId DeviceId();
  // The logged-in user's InBox.
  jobd::ObjectId InboxId();
  // The failed-jobs object; the database is initialised first when it is not.
  jobd::ObjectId FailedJobsId();
  // The members of a set of `kind` on `object`.
  std::vector<jobd::ObjectId> Members(jobd::SetKind kind, jobd::ObjectId object);

  // Writes the entries in one commit.
  void Write(jobd::ObjectId object, const std::vector<jobd::client::ItemWrite>& entries, std::string_view what);

 private:
  jobd::client::Connection m_connection;
  jobd::client::LoginInfo m_login;
  std::string m_where;
};

// Throws ServiceError "the job server refused to <what> (<STATUS>)" when
// `status` is not 0.
void Check(std::uint32_t status, std::string_view what);

// Entries for WRITE_ITEMS.
jobd::client::ItemWrite Int32Item(std::uint32_t item, std::int64_t value, std::uint32_t instance = 0);
jobd::client::ItemWrite TextItem(std::uint32_t item, const std::string& text, std::uint32_t instance = 0);

}  // namespace ctl
