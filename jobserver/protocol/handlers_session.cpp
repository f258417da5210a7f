// Handshake, challenge and response over TCP, login and logout, the
// server's description, and the fault-injection control.
#include <algorithm>
#include <cctype>

#include "protocol/command_table.h"
#include "protocol/commands.h"
#include "protocol/handlers.h"

namespace jobd::handlers {
namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter: tolower is undefined for a negative char, which a byte above 127 can be. "Host"
// equals "HOST", but not "host1".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Copies at most N bytes, and fewer when the source is shorter; the rest of the target keeps its
// value. A failed read gives an empty span and copies nothing, so callers must still check Done
// before they use the target.
template <std::size_t N>
void CopyInto(std::span<const std::uint8_t> from, std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

// Decides whether a rule may be added. Command 0 skips the lookup; any other must be in the table
// and must not be Fault itself, so that no rule names the command that clears the rules.
bool FaultRuleFits(const FaultRule& rule) {
  if (rule.command != 0 && (FindCommand(rule.command) == nullptr || rule.command == ToWire(Command::kFault))) {
    return false;
  }
  switch (rule.action) {
    case FaultAction::kFail:
      // Only the low 16 bits count, so a value of 0x10000 is refused just as 0 is.
      return rule.remaining != 0 && (rule.value & 0xFFFF) != 0;
    case FaultAction::kDelay:
      // A delay of 60000 is still accepted, 60001 is not.
      return rule.remaining != 0 && rule.value <= 60000;
    case FaultAction::kDrop:
      return rule.remaining != 0;
    case FaultAction::kClear:
      return true;
  }
  // Reached when the action is none of the enumerators, which can happen because Fault casts it
  // straight from the wire.
  return false;
}

}  // namespace

// Agrees on a version and, for a local connection, opens the session at once. Over TCP it only
// announces the challenge, and AuthStart and AuthProof must follow. The reply is 24 bytes.
Status Hello(RequestContext& context, WireReader& in, WireWriter& out) {
  const std::uint32_t magic = in.U32();
  const std::uint16_t minVersion = in.U16();
  const std::uint16_t maxVersion = in.U16();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ConnectionState& connection = context.connection;
  // A second Hello is refused, but the connection and its session stay as they are, because close
  // is not yet set.
  if (connection.handshaken) {
    return Status::kBadState;
  }
  // A client that is not speaking this protocol, or not a version of it we
  // speak, cannot go on.
  context.close = true;
  if (magic != kHelloMagic) {
    return Status::kBadArgument;
  }
  // The TCP login of the oldest version is not bound to its channel: such
  // a client could have its proof relayed.
  const std::uint16_t oldest = connection.transport == Transport::kTcp ? kProtocolVersion : kOldestLocalVersion;
  // The client's range must overlap ours. Were kProtocolVersion 3, a client offering 2 to 5 would
  // pass and get 3 below, and one offering 4 to 5 would be refused.
  if (minVersion > kProtocolVersion || maxVersion < oldest) {
    // Only a TCP client that is too old is reported to the guard; one that is too new is just
    // refused. The user name is left empty because none has been sent yet.
    if (connection.transport == Transport::kTcp && context.server.logins != nullptr && maxVersion < oldest) {
      context.server.logins->Refused(connection.peerAddress, {},
                                     "its client speaks protocol " + std::to_string(maxVersion) +
                                         ", whose logins are not bound to their TLS channel (update kestravon there)");
    }
    return Status::kVersionUnsupported;
  }
  const std::uint16_t version = std::min(maxVersion, kProtocolVersion);
  Engine& engine = context.server.engine;
  // Over TCP the session comes into being only with the proof.
  if (connection.transport == Transport::kLocal) {
    const bool owner = connection.identity == context.server.ownerAccount;
    if (const Status status = engine.OpenSession(connection.session, connection.identity, owner);
        status != Status::kOk) {
      return status;
    }
  }
  // Reached only once the version fits and any local session is open. Each return between setting
  // close and here ends the connection.
  context.close = false;
  connection.handshaken = true;
  const EngineLimits& limits = engine.Limits();
  out.U16(version);
  out.U16(connection.transport == Transport::kTcp ? kIdentityChallenge : kIdentityPeerCredentials);
  out.U32(context.server.maxFrameBody);
  out.U32(limits.maxRegistrationsPerSession);
  out.U32(limits.maxQueuedEvents);
  out.U32(limits.maxOpenSets);
  // Over TCP no session has been opened yet, so this is whatever the field held before; Login
  // sends the id again once there is one.
  out.U32(connection.session);
  return Status::kOk;
}

// First half of the TCP login. It sends the salt, the iteration count and a fresh server nonce,
// and keeps the challenge in the connection for AuthProof.
Status AuthStart(RequestContext& context, WireReader& in, WireWriter& out) {
  const std::string user = in.Text(kMaxUserNameLength);
  const auto clientNonce = in.Bytes(auth::kNonceSize);
  if (!in.Done() || user.empty()) {
    return Status::kBadArgument;
  }
  ConnectionState& connection = context.connection;
  // A local connection, one already identified, or a server without a credential store has no use
  // for a challenge.
  if (connection.transport != Transport::kTcp || connection.identified || context.server.credentials == nullptr) {
    return Status::kBadState;
  }
  // Refused at once rather than held: a source that must wait learns
  // nothing, and a waiting connection holds no pending-login slot for long.
  LoginGuard* guard = context.server.logins;
  if (guard != nullptr && !guard->Admit(connection.peerSource, connection.peerAddress, user)) {
    context.close = true;
    return Status::kLoginSlowed;
  }
  Challenge challenge;
  challenge.user = user;
  // Copied because clientNonce is only a view of this request's payload, while AuthProof needs the
  // nonce in a later request.
  CopyInto(clientNonce, challenge.clientNonce);
  // Without random bytes there is no challenge to send. This returns before the connection is
  // changed, and leaves close alone, so the client may ask again.
  if (!auth::RandomBytes(challenge.serverNonce)) {
    return Status::kBusy;
  }
  // A user without a secret gets a challenge that looks like any other, and
  // a proof checked the same way.
  const auto verifier = context.server.credentials->Find(user);
  // Made for known users too, so that both cases do the same work here. Making it only when the
  // lookup fails would let the time taken tell them apart.
  const auth::Verifier decoy = auth::DecoyVerifier(context.server.decoyKey, user);
  // Remembered apart from the verifier, since a decoy looks like a real one; AuthProof needs it to
  // refuse an unknown user.
  challenge.known = verifier.has_value();
  challenge.verifier = verifier.value_or(decoy);
  out.Bytes(challenge.verifier.salt);
  out.U32(challenge.verifier.iterations);
  out.Bytes(challenge.serverNonce);
  // Replaces any earlier challenge on this connection, so only the latest one can be answered.
  connection.challenge = std::move(challenge);
  return Status::kOk;
}

Status AuthProof(RequestContext& context, WireReader& in, WireWriter& out) {
  auth::Binding seen;
  CopyInto(in.Bytes(auth::kKeySize), seen.channel);
  CopyInto(in.Bytes(auth::kKeySize), seen.serverKey);
  auth::Key proof{};
  CopyInto(in.Bytes(auth::kKeySize), proof);
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ConnectionState& connection = context.connection;
  if (!connection.challenge) {
    return Status::kBadState;
  }
  // Taken out before anything is checked, so each challenge allows one proof. The reset is needed
  // because a moved-from optional still holds a value; without it a second AuthProof would find a
  // challenge.
  const Challenge challenge = std::move(*connection.challenge);
  connection.challenge.reset();
  LoginGuard* guard = context.server.logins;
  // Every failure from here on ends the connection; only a finished login clears this again.
  context.close = true;
  // A proof made over another channel or for another key was handed on by
  // whoever the client spoke to: it stays counted as a failed attempt.
  const auth::Binding binding{connection.channelBinding, context.server.keyDigest};
  if (seen.channel != binding.channel || seen.serverKey != binding.serverKey) {
    if (guard != nullptr) {
      // When both values differ, the key is the one named.
      const char* where = seen.serverKey != binding.serverKey ? "for another server's key" : "over another TLS channel";
      guard->Refused(connection.peerAddress, challenge.user,
                     std::string("its proof was made ") + where +
                         ": a login relayed by another server (someone may be in between)");
    }
    return Status::kLoginRelayed;
  }
  // Built with the server's own binding, not the values the client sent, so the proof has to cover
  // this channel and this key.
  const auto message = auth::AuthMessage(challenge.user, challenge.clientNonce, challenge.serverNonce, binding);
  // The proof is verified before known is looked at. The other way round, && would skip the
  // verification for unknown users and answer them sooner.
  const bool proven = auth::VerifyClientProof(challenge.verifier, message, proof) && challenge.known;
  if (!proven) {
    if (guard != nullptr) {
      guard->Failed(connection.peerSource, connection.peerAddress, challenge.user);
    }
    return Status::kAuthFailed;
  }
  const bool owner = challenge.user == context.server.ownerAccount;
  // The session comes before the identity is set, so a refused session leaves the connection
  // unidentified, and the guard is not told of a success.
  if (const Status status = context.server.engine.OpenSession(connection.session, challenge.user, owner);
      status != Status::kOk) {
    return status;
  }
  if (guard != nullptr) {
    guard->Proven(connection.peerSource, challenge.user);
  }
  context.close = false;
  connection.identity = challenge.user;
  connection.identified = true;
  // Lets the client check the server in turn: the signature needs the server key kept for this
  // user and covers the same message.
  out.Bytes(auth::ServerSignature(challenge.verifier, message));
  return Status::kOk;
}

// Needs an identified connection and its session. IsClientKind is checked before the cast, so the
// engine only sees kinds that function accepts.
Status Login(RequestContext& context, WireReader& in, WireWriter& out) {
  const std::uint8_t kind = in.U8();
  const std::uint8_t reserved = in.U8();
  const std::string ddsName = in.Text(kMaxDdsNameLength);
  if (!in.Done() || reserved != 0 || !IsClientKind(kind)) {
    return Status::kBadArgument;
  }
  ConnectionState& connection = context.connection;
  if (!connection.identified) {
    return Status::kNotAuthenticated;
  }
  const ServerIdentity& identity = context.server.identity;
  // An empty DDS name means whichever server this is.
  if (!ddsName.empty() && !EqualsIgnoringCase(ddsName, identity.ddsName)) {
    return Status::kWrongServer;
  }
  LoginResult result;
  const Status status =
      context.server.engine.Login(connection.session, connection.identity, static_cast<ClientKind>(kind), result);
  if (status != Status::kOk) {
    return status;
  }
  // Set only after the engine has accepted the login; Logout does not clear it.
  connection.loggedInOnce = true;
  out.U32(result.user);
  out.U32(connection.session);
  out.U16(identity.serverMode);
  // Fills the fixed part up to 12 bytes, ahead of the two names.
  out.U16(0);
  out.Text(identity.hostName);
  out.Text(identity.ddsName);
  return Status::kOk;
}

// Ends the login in the engine only. The connection's identity and its identified flag are not
// touched here.
Status Logout(RequestContext& context, WireReader& in, WireWriter&) {
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.Logout(context.connection.session);
}

Status LeaveState(RequestContext& context, WireReader& in, WireWriter&) {
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.LeaveState(context.connection.session);
}

// The payload is checked before the identity, so a malformed request is BAD_ARGUMENT for any
// caller. The reply is 16 fixed bytes, zero padding included, and then the two names.
Status ServerInfo(RequestContext& context, WireReader& in, WireWriter& out) {
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  // Names and counts are for callers who have shown who they are: over TCP,
  // after the proof.
  if (!context.connection.identified) {
    return Status::kNotAuthenticated;
  }
  const ServerCounts counts = context.server.engine.Counts();
  const ServerIdentity& identity = context.server.identity;
  out.U16(kProtocolVersion);
  out.U16(identity.serverMode);
  out.U32(counts.sessions);
  out.U32(counts.applications);
  out.U8(counts.initialized ? 1 : 0);
  out.U8(0);
  out.U16(0);
  out.Text(identity.hostName);
  out.Text(identity.ddsName);
  return Status::kOk;
}

// The request is 16 bytes, with both reserved fields zero. The transport is checked before the
// rules pointer, so a TCP caller gets the same answer whether fault injection is on or off.
Status Fault(RequestContext& context, WireReader& in, WireWriter&) {
  FaultRule rule;
  rule.action = static_cast<FaultAction>(in.U16());
  rule.command = in.U16();
  rule.kinds = in.U8();
  const std::uint8_t reserved1 = in.U8();
  const std::uint16_t reserved2 = in.U16();
  rule.remaining = in.U32();
  rule.value = in.U32();
  if (!in.Done() || reserved1 != 0 || reserved2 != 0) {
    return Status::kBadArgument;
  }
  // Only this machine's own users may break the server on purpose.
  if (context.connection.transport == Transport::kTcp) {
    return Status::kNotPermitted;
  }
  // A null pointer means that fault injection is switched off on this server.
  FaultRules* faults = context.server.faults;
  if (faults == nullptr) {
    return Status::kFaultsDisabled;
  }
  if (!FaultRuleFits(rule)) {
    return Status::kBadArgument;
  }
  // Clear takes no notice of the count, kinds and value sent with it, but its command must still
  // have passed FaultRuleFits: 0 will do, an unknown command is refused.
  if (rule.action == FaultAction::kClear) {
    faults->Clear();
  } else {
    faults->Add(rule);
  }
  return Status::kOk;
}

}  // namespace jobd::handlers
