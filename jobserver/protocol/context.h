// What a request is handled with: the state every connection shares (the
// engine, the server's names, the fault rules, where TCP secrets are found)
// and the state of the one connection it came on.
// Owned by the daemon's loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/challenge.h"
#include "engine/engine.h"
#include "protocol/faults.h"

namespace jobd {

struct ServerIdentity {
  std::string hostName;
  std::string ddsName;
  std::uint16_t serverMode = 0;  // 1 when the server also serves other machines over TCP
};

// Finds the derived keys of a user who may log in over TCP.
class CredentialSource {
 public:
  virtual ~CredentialSource() = default;
  virtual std::optional<auth::Verifier> Find(const std::string& user) = 0;
};

struct ServerContext {
  Engine& engine;
  ServerIdentity identity;
  std::uint32_t maxFrameBody = 0;
  FaultRules* faults = nullptr;             // null unless --test-faults
  CredentialSource* credentials = nullptr;  // null when no TCP listener runs
  auth::Key decoyKey{};
};

enum class Transport : std::uint8_t { kLocal, kTcp };

struct Challenge {
  std::string user;
  auth::Nonce clientNonce{};
  auth::Nonce serverNonce{};
  std::optional<auth::Verifier> verifier;  // none: an unknown user, whose proof always fails
};

struct ConnectionState {
  Transport transport = Transport::kLocal;
  bool handshaken = false;
  SessionId session = 0;
  // Who is on the other end: from the kernel's peer credentials on the local
  // socket, or proven by challenge and response over TCP.
  std::string identity;
  bool identified = false;
  std::optional<Challenge> challenge;
};

struct RequestContext {
  ServerContext& server;
  ConnectionState& connection;
  bool keepPayload = false;  // send the payload with a failure status too
  bool close = false;        // close the connection after the reply
};

}  // namespace jobd
