// What a request is handled with: the state every connection shares (the
// engine, the server's names, the fault rules, where TCP secrets are found)
// and the state of the one connection it came on.
// Owned by the daemon's loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Keeps the failed TCP logins per source address: each is logged, and the
// answers to an address that keeps failing are slowed.
class LoginGuard {
 public:
  virtual ~LoginGuard() = default;
  // Whether an attempt at `user` from `source` (`address` for the log) may
  // begin: true, and it counts as failed until Proven; false while that
  // source's or that user's failures make it wait.
  virtual bool Admit(const std::string& source, const std::string& address, const std::string& user) = 0;
  // The attempt's proof was wrong (logged), or right.
  virtual void Failed(const std::string& source, const std::string& address, const std::string& user) = 0;
  virtual void Proven(const std::string& source, const std::string& user) = 0;
  // A login from `address` (of `user`, when known) refused for the reason
  // `why` before any proof was checked: logged, at most a few lines a second.
  virtual void Refused(const std::string& address, const std::string& user, const std::string& why) = 0;
};

struct ServerContext {
  Engine& engine;
  ServerIdentity identity;
  std::uint32_t maxFrameBody = 0;
  FaultRules* faults = nullptr;             // null unless --test-faults
  CredentialSource* credentials = nullptr;  // null when no TCP listener runs
  LoginGuard* logins = nullptr;             // null when no TCP listener runs
  auth::Key decoyKey{};
  // The account the daemon runs as: with root, it may set any user's secret.
  std::string ownerAccount;
  // Kept from one request to the next, so that answering allocates nothing
  // once they have grown: a read's results, and the reply being made.
  ItemReadResults readResults;
  std::vector<std::uint8_t> replyPayload;
  // The SHA-256 of the TLS key's public part, which TCP logins are bound to.
  auth::Key keyDigest{};
};

enum class Transport : std::uint8_t { kLocal, kTcp };

struct Challenge {
  std::string user;
  auth::Nonce clientNonce{};
  auth::Nonce serverNonce{};
  auth::Verifier verifier;  // a decoy for an unknown user
  bool known = false;       // false: the proof fails whatever it is
};

struct ConnectionState {
  Transport transport = Transport::kLocal;
  bool handshaken = false;
  SessionId session = 0;
  // Who is on the other end: from the kernel's peer credentials on the local
  // socket, or proven by challenge and response over TCP.
  std::string identity;
  bool identified = false;
  // A completed LOGIN since the connection began (a TCP connection must get
  // there within the login time limit).
  bool loggedInOnce = false;
  // TCP: the peer's address as logs show it, and the source its failed
  // logins are counted under.
  std::string peerAddress;
  std::string peerSource;
  // TCP: the TLS channel's binding, which a login here must sign.
  auth::Key channelBinding{};
  std::optional<Challenge> challenge;
};

struct RequestContext {
  ServerContext& server;
  ConnectionState& connection;
  bool keepPayload = false;  // send the payload with a failure status too
  bool close = false;        // close the connection after the reply
};

}  // namespace jobd
