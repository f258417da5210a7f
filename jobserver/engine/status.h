// Status codes of the job server: one number per failure a client can meet,
// the same on the wire and in the engine. 0 is success; 34 is fixed by the
// client library's contract (the device is not there).
#pragma once

#include <cstdint>

namespace jobd {

enum class Status : std::uint32_t {
  kOk = 0,
  kBadFrame = 1,
  kFrameTooLarge = 2,
  kVersionUnsupported = 3,
  kHandshakeRequired = 4,
  kUnknownCommand = 5,
  kBadArgument = 6,
  kBadState = 7,
  kNotLoggedIn = 8,
  kAlreadyLoggedIn = 9,
  kNotAuthenticated = 10,
  kAuthFailed = 11,
  kWrongServer = 12,
  kAccessDenied = 13,
  kNotFound = 14,
  kItemNotFound = 15,
  kTypeMismatch = 16,
  kSizeMismatch = 17,
  kValueTooLarge = 18,
  kBadSetKind = 19,
  kBadHandle = 20,
  kIndexOutOfRange = 21,
  kNotPermitted = 22,
  kTooManySessions = 23,
  kTooManyRegistrations = 24,
  kTooManySets = 25,
  kTooManyItems = 26,
  kTooManyObjects = 27,
  kEventsDropped = 28,
  kReplyTooLarge = 29,
  kStorageError = 30,
  kFaultsDisabled = 31,
  kBusy = 32,
  kNotInitialized = 33,
  kDeviceAbsent = 34,
  kSetQuotaExceeded = 35,
  kValueQuotaExceeded = 36,
  kItemQuotaExceeded = 37,
  kLoginSlowed = 38,
  kLoginRelayed = 39,
};

// The status's name as docs/protocol.md spells it ("DEVICE_ABSENT");
// "UNKNOWN" for a number outside the table. Any thread.
const char* StatusName(Status status);

constexpr std::uint32_t ToWire(Status status) { return static_cast<std::uint32_t>(status); }

}  // namespace jobd
