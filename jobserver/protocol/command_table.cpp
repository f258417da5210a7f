// The protocol's commands as data.
#include "protocol/command_table.h"

#include <algorithm>
#include <array>

#include "protocol/frame.h"
#include "protocol/handlers.h"

namespace jobd {
namespace {

namespace h = handlers;

// Holds the command set as one constexpr array that is scanned by wire code; the row found tells
// the dispatcher which gate to check, how large the payload may be and which handler to call.
// Nothing here changes at run time, so the pointers and spans handed out stay valid for the life
// of the program. kAny equals a whole default frame body, 65536 bytes, 8 more than the payload of
// such a frame can be, so under that limit the frame decoder is what bounds the commands using it.
constexpr std::uint32_t kAny = kDefaultMaxFrameBody;
// Bytes per requested item: READ_ITEMS takes 6 + 12 = 18 bytes for one item and at most 6 + 12 *
// 64 = 774.
constexpr std::uint32_t kReadEntry = 12;
// The least one written item takes, so WRITE_ITEMS needs 6 + 14 = 20 bytes; its upper bound is
// left to kAny.
constexpr std::uint32_t kWriteEntryHead = 14;
// Salt, rounds and the two keys of SET_SECRET.
constexpr std::uint32_t kSecretKeys = 16 + 4 + 32 + 32;

constexpr std::array kCommands{
    CommandEntry{Command::kHello, "HELLO", Gate::kHandshake, 8, 8, h::Hello},
    CommandEntry{Command::kAuthStart, "AUTH_START", Gate::kOpen, 2 + 1 + 32, 2 + kMaxUserNameLength + 32, h::AuthStart},
    CommandEntry{Command::kAuthProof, "AUTH_PROOF", Gate::kOpen, 3 * 32, 3 * 32, h::AuthProof},
    CommandEntry{Command::kLogin, "LOGIN", Gate::kOpen, 4, 4 + kMaxDdsNameLength, h::Login},
    CommandEntry{Command::kLogout, "LOGOUT", Gate::kLoggedIn, 0, 0, h::Logout},
    CommandEntry{Command::kServerInfo, "SERVER_INFO", Gate::kOpen, 0, 0, h::ServerInfo},
    CommandEntry{Command::kSetSecret, "SET_SECRET", Gate::kLoggedIn, 2 + 1 + kSecretKeys,
                 2 + kMaxUserNameLength + kSecretKeys, h::SetSecret},
    CommandEntry{Command::kRemoveSecret, "REMOVE_SECRET", Gate::kLoggedIn, 2 + 1, 2 + kMaxUserNameLength,
                 h::RemoveSecret},
    CommandEntry{Command::kLeaveState, "LEAVE_STATE", Gate::kLoggedIn, 0, 0, h::LeaveState},
    CommandEntry{Command::kInitDb, "INIT_DB", Gate::kLoggedIn, 0, 0, h::InitDb},
    CommandEntry{Command::kGetWellKnownId, "GET_WELL_KNOWN_ID", Gate::kLoggedIn, 4, 4, h::GetWellKnownId},
    CommandEntry{Command::kGetUserFolder, "GET_USER_FOLDER", Gate::kLoggedIn, 8, 8, h::GetUserFolder},
    CommandEntry{Command::kReadFolder, "READ_FOLDER", Gate::kLoggedIn, 4, 4, h::ReadFolder},
    CommandEntry{Command::kCountUnexamined, "COUNT_UNEXAMINED", Gate::kLoggedIn, 4, 4, h::CountUnexamined},
    CommandEntry{Command::kEstablishSet, "ESTABLISH_SET", Gate::kLoggedIn, 8, 8, h::EstablishSet},
    CommandEntry{Command::kEstablishAttrSet, "ESTABLISH_ATTR_SET", Gate::kLoggedIn, 12, 12, h::EstablishAttrSet},
    CommandEntry{Command::kGetSetMember, "GET_SET_MEMBER", Gate::kLoggedIn, 8, 8, h::GetSetMember},
    CommandEntry{Command::kGetAttribute, "GET_ATTRIBUTE", Gate::kLoggedIn, 8, 8, h::GetAttribute},
    CommandEntry{Command::kReleaseSet, "RELEASE_SET", Gate::kLoggedIn, 4, 4, h::ReleaseSet},
    CommandEntry{Command::kReadItems, "READ_ITEMS", Gate::kLoggedIn, 6 + kReadEntry,
                 6 + kReadEntry* kMaxItemsPerRequest, h::ReadItems},
    CommandEntry{Command::kWriteItems, "WRITE_ITEMS", Gate::kLoggedIn, 6 + kWriteEntryHead, kAny, h::WriteItems},
    CommandEntry{Command::kDeleteItem, "DELETE_ITEM", Gate::kLoggedIn, 12, 12, h::DeleteItem},
    CommandEntry{Command::kListItems, "LIST_ITEMS", Gate::kLoggedIn, 4, 4, h::ListItems},
    CommandEntry{Command::kWriteString, "WRITE_STRING", Gate::kLoggedIn, 6, kAny, h::WriteString},
    CommandEntry{Command::kReadString, "READ_STRING", Gate::kLoggedIn, 4, 4, h::ReadString},
    CommandEntry{Command::kChangeBits, "CHANGE_BITS", Gate::kLoggedIn, 20, 20, h::ChangeBits},
    CommandEntry{Command::kGetDeviceId, "GET_DEVICE_ID", Gate::kLoggedIn, 0, 0, h::GetDeviceId},
    CommandEntry{Command::kCheckDevice, "CHECK_DEVICE", Gate::kLoggedIn, 4, 4, h::CheckDevice},
    CommandEntry{Command::kAttachDevice, "ATTACH_DEVICE", Gate::kLoggedIn, 4 + 16 + 2 + 1, 4 + 16 + 2 + 63,
                 h::AttachDevice},
    CommandEntry{Command::kDetachDevice, "DETACH_DEVICE", Gate::kLoggedIn, 4, 4, h::DetachDevice},
    CommandEntry{Command::kCreateObject, "CREATE_OBJECT", Gate::kLoggedIn, 12 + 2, 12 + 2 + 63, h::CreateObject},
    CommandEntry{Command::kDeleteObject, "DELETE_OBJECT", Gate::kLoggedIn, 4, 4, h::DeleteObject},
    CommandEntry{Command::kSetExamined, "SET_EXAMINED", Gate::kLoggedIn, 5, 5, h::SetExamined},
    CommandEntry{Command::kGetObject, "GET_OBJECT", Gate::kLoggedIn, 4, 4, h::GetObject},
    CommandEntry{Command::kRegisterEvent, "REGISTER_EVENT", Gate::kLoggedIn, 12, 12, h::RegisterEvent},
    CommandEntry{Command::kUnregisterEvent, "UNREGISTER_EVENT", Gate::kLoggedIn, 4, 4, h::UnregisterEvent},
    CommandEntry{Command::kPollEvents, "POLL_EVENTS", Gate::kLoggedIn, 0, 0, h::PollEvents},
    CommandEntry{Command::kFault, "FAULT", Gate::kOpen, 16, 16, h::Fault},
};

}  // namespace

std::span<const CommandEntry> CommandTable() { return kCommands; }

// Compares plain numbers, so a code from the wire that matches no enumerator needs no cast to
// Command. The result points into the table and must not be freed.
const CommandEntry* FindCommand(std::uint16_t code) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [code](const CommandEntry& entry) { return ToWire(entry.code) == code; });
  // The end iterator must not be dereferenced, hence the test before taking the address.
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace jobd
