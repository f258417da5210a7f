// Names of the status codes, for logs and the test output.
#include "engine/status.h"

#include <array>

namespace jobd {
namespace {

// The position is the code: a name's index equals its status's wire number, so "DEVICE_ABSENT"
// stands at 34 and a new name goes where its number falls.
constexpr std::array kNames{
    "OK",
    "BAD_FRAME",
    "FRAME_TOO_LARGE",
    "VERSION_UNSUPPORTED",
    "HANDSHAKE_REQUIRED",
    "UNKNOWN_COMMAND",
    "BAD_ARGUMENT",
    "BAD_STATE",
    "NOT_LOGGED_IN",
    "ALREADY_LOGGED_IN",
    "NOT_AUTHENTICATED",
    "AUTH_FAILED",
    "WRONG_SERVER",
    "ACCESS_DENIED",
    "NOT_FOUND",
    "ITEM_NOT_FOUND",
    "TYPE_MISMATCH",
    "SIZE_MISMATCH",
    "VALUE_TOO_LARGE",
    "BAD_SET_KIND",
    "BAD_HANDLE",
    "INDEX_OUT_OF_RANGE",
    "NOT_PERMITTED",
    "TOO_MANY_SESSIONS",
    "TOO_MANY_REGISTRATIONS",
    "TOO_MANY_SETS",
    "TOO_MANY_ITEMS",
    "TOO_MANY_OBJECTS",
    "EVENTS_DROPPED",
    "REPLY_TOO_LARGE",
    "STORAGE_ERROR",
    "FAULTS_DISABLED",
    "BUSY",
    "NOT_INITIALIZED",
    "DEVICE_ABSENT",
    "SET_QUOTA_EXCEEDED",
    "VALUE_QUOTA_EXCEEDED",
    "ITEM_QUOTA_EXCEEDED",
    "LOGIN_SLOWED",
    "LOGIN_RELAYED",
};
// Compares only the count (39 + 1 = 40), so two swapped names still compile; a status added at the
// end has to be named here as well.
static_assert(kNames.size() == ToWire(Status::kLoginRelayed) + 1, "one name per status");

}  // namespace

const char* StatusName(Status status) {
  const auto index = ToWire(status);
  // Codes from 40 up have no entry and must not index the array.
  return index < kNames.size() ? kNames[index] : "UNKNOWN";
}

}  // namespace jobd
