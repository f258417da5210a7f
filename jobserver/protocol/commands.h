// Command codes of the job server protocol and the handshake constants, as
// docs/protocol.md lists them.
#pragma once

#include <cstdint>

namespace jobd {

// "KVJD" read as a little-endian word.
constexpr std::uint32_t kHelloMagic = 0x444A564B;
// The version spoken, and the oldest still taken on the local socket (it
// differs only in the TCP login, which version 1 did not bind to the TLS
// channel and the server's key).
constexpr std::uint16_t kProtocolVersion = 2;
constexpr std::uint16_t kOldestLocalVersion = 1;

// How a connection's user is known, as HELLO reports it.
constexpr std::uint16_t kIdentityPeerCredentials = 1;
constexpr std::uint16_t kIdentityChallenge = 2;

enum class Command : std::uint16_t {
  kHello = 1,
  kAuthStart = 2,
  kAuthProof = 3,
  kLogin = 4,
  kLogout = 5,
  kServerInfo = 6,
  kSetSecret = 7,
  kRemoveSecret = 8,
  kLeaveState = 9,
  kInitDb = 10,
  kGetWellKnownId = 11,
  kGetUserFolder = 12,
  kReadFolder = 13,
  kCountUnexamined = 14,
  kEstablishSet = 20,
  kEstablishAttrSet = 21,
  kGetSetMember = 22,
  kGetAttribute = 23,
  kReleaseSet = 24,
  kReadItems = 30,
  kWriteItems = 31,
  kDeleteItem = 32,
  kListItems = 33,
  kWriteString = 34,
  kReadString = 35,
  kChangeBits = 36,
  kGetDeviceId = 40,
  kCheckDevice = 41,
  kAttachDevice = 42,
  kDetachDevice = 43,
  kCreateObject = 50,
  kDeleteObject = 51,
  kSetExamined = 52,
  kGetObject = 53,
  kRegisterEvent = 60,
  kUnregisterEvent = 61,
  kPollEvents = 62,
  kFault = 70,
};

constexpr std::uint16_t ToWire(Command command) { return static_cast<std::uint16_t>(command); }

// Bounds of list requests.
constexpr std::uint16_t kMaxItemsPerRequest = 64;
constexpr std::uint16_t kMaxUserNameLength = 63;
constexpr std::uint16_t kMaxDdsNameLength = 64;

}  // namespace jobd
