// The typed requests of the client connection: one payload builder and one
// reply reader per request of docs/protocol.md.
#include <algorithm>

#include "client/client.h"
#include "protocol/wire.h"

namespace jobd::client {
namespace {

// Builds a payload in place: Payload().U32(1).Text("x").
class Payload {
 public:
  // Each setter appends its field and returns the same object by reference, so the order of the
  // calls in a chain is the order of the fields on the wire.
  Payload& U8(std::uint8_t value) {
    WireWriter(m_bytes).U8(value);
    return *this;
  }
  Payload& U16(std::uint16_t value) {
    WireWriter(m_bytes).U16(value);
    return *this;
  }
  Payload& U32(std::uint32_t value) {
    WireWriter(m_bytes).U32(value);
    return *this;
  }
  Payload& Text(std::string_view text) {
    WireWriter(m_bytes).Text(text);
    return *this;
  }
  Payload& Bytes(std::span<const std::uint8_t> bytes) {
    WireWriter(m_bytes).Bytes(bytes);
    return *this;
  }
  // The span is a view of m_bytes, so it is valid only while this Payload lives and nothing more
  // is appended. A temporary chain passed straight to Call lasts until that full expression ends,
  // which covers the whole call.
  operator std::span<const std::uint8_t>() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Longest text a reply may carry: anything within a frame.
constexpr std::size_t kAnyLength = 0xFFFF;

// The status of a reply whose fields were read with `in`: a reply that
// succeeded but does not parse counts as a bad reply.
std::uint32_t Checked(const Reply& reply, const WireReader& in) {
  // A failed reply keeps its own status whatever its payload holds, so the readers may pull fields
  // out of an empty payload first and ask about success afterwards.
  if (!reply.Ok()) {
    return reply.status;
  }
  // Done is asked after the fields have been read, so both missing and surplus bytes make a
  // successful reply bad. For a reply of one 32-bit field, 4 bytes give 0, while 3 or 6 bytes give
  // kStatusBadReply.
  return in.Done() ? 0 : kStatusBadReply;
}

// A reply with one 32-bit field (an id or a count).
std::uint32_t OneWord(const Reply& reply, std::uint32_t* out) {
  // The word is read before the status is known. It reaches `out` only when Checked returns 0, so
  // on a failure the caller's variable keeps its old value. A null `out` means the caller wants
  // just the status.
  WireReader in(reply.payload);
  const std::uint32_t value = in.U32();
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && out != nullptr) {
    *out = value;
  }
  return status;
}

// A reply with no fields.
std::uint32_t NoFields(const Reply& reply) { return Checked(reply, WireReader(reply.payload)); }

// The 0xFFFF marker of WRITE_ITEMS: the object or the whole list was refused.
constexpr std::uint16_t kWholeList = 0xFFFF;

// Reads one result per requested entry, in the order of the request. A failed status with a
// non-empty payload still carries results: they are stored and the failed status is returned with
// them, so a caller has to look at each item's status too.
std::uint32_t ReadResults(const Reply& reply, std::size_t count, std::vector<ItemResult>* results) {
  WireReader in(reply.payload);
  std::vector<ItemResult> parsed;
  if (reply.payload.empty() && !reply.Ok()) {
    return reply.status;  // an object failure: no results
  }
  // `count` is the number of entries ReadItems sent, already held to kMaxItemsPerRequest, and not
  // a number taken from the reply, so a bad reply cannot make this reservation large.
  parsed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ItemResult result;
    result.status = in.U32();
    const std::uint16_t length = in.U16();
    const auto bytes = in.Bytes(length);
    // The bytes are copied into the result because the reply is a local of ReadItems and is gone
    // when that returns.
    result.bytes.assign(bytes.begin(), bytes.end());
    parsed.push_back(std::move(result));
  }
  // The loop does not test its reads one by one. This single check covers a reply that is too
  // short or too long for `count` results, and it comes before the caller's vector is touched.
  if (!in.Done()) {
    return kStatusBadReply;
  }
  if (results != nullptr) {
    *results = std::move(parsed);
  }
  // Returns the reply's status instead of 0, so a failure the server reported alongside the
  // results is not lost.
  return reply.status;
}

}  // namespace

std::uint32_t Connection::Login(ClientKind kind, std::string_view ddsName, LoginInfo* info) {
  // The payload is the kind as one byte, a zero byte, then the name.
  const Reply reply = Call(Command::kLogin, Payload().U8(static_cast<std::uint8_t>(kind)).U8(0).Text(ddsName));
  WireReader in(reply.payload);
  LoginInfo parsed;
  parsed.userId = in.U32();
  parsed.sessionId = in.U32();
  parsed.serverMode = in.U16();
  // This 16-bit field is read and dropped. It has to be stepped over for the two texts to start at
  // the right place: 4 + 4 + 2 + 2 = 12 bytes come before them.
  in.U16();
  parsed.hostName = in.Text(kAnyLength);
  parsed.ddsName = in.Text(kAnyLength);
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && info != nullptr) {
    *info = std::move(parsed);
  }
  return status;
}

std::uint32_t Connection::Logout() { return NoFields(Call(Command::kLogout)); }

std::uint32_t Connection::LeaveState() { return NoFields(Call(Command::kLeaveState)); }

std::uint32_t Connection::GetServerInfo(ServerInfo* info) {
  const Reply reply = Call(Command::kServerInfo);
  WireReader in(reply.payload);
  ServerInfo parsed;
  parsed.version = in.U16();
  parsed.serverMode = in.U16();
  parsed.loggedInSessions = in.U32();
  parsed.connectedApplications = in.U32();
  parsed.initialised = in.U8() != 0;
  // The next three bytes are read and dropped. With them the fixed part is 2 + 2 + 4 + 4 + 1 + 1 +
  // 2 = 16 bytes, and the host name is read from there.
  in.U8();
  in.U16();
  parsed.hostName = in.Text(kAnyLength);
  parsed.ddsName = in.Text(kAnyLength);
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && info != nullptr) {
    *info = std::move(parsed);
  }
  return status;
}

std::uint32_t Connection::InitDb(std::uint32_t* baseObjects) { return OneWord(Call(Command::kInitDb), baseObjects); }

std::uint32_t Connection::GetWellKnownId(std::uint32_t number, ObjectId* object) {
  return OneWord(Call(Command::kGetWellKnownId, Payload().U32(number)), object);
}

std::uint32_t Connection::GetUserFolder(std::uint32_t user, std::uint32_t folderType, ObjectId* folder) {
  return OneWord(Call(Command::kGetUserFolder, Payload().U32(user).U32(folderType)), folder);
}

std::uint32_t Connection::ReadFolder(ObjectId folder, FolderRecord* record) {
  const Reply reply = Call(Command::kReadFolder, Payload().U32(folder));
  WireReader in(reply.payload);
  // The record travels as one raw block of exactly sizeof(FolderRecord) bytes. A reply of another
  // size fails in Checked, so the copy below runs only with a full block and fills the whole
  // record.
  const auto bytes = in.Bytes(sizeof(FolderRecord));
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && record != nullptr) {
    std::copy(bytes.begin(), bytes.end(), record->begin());
  }
  return status;
}

std::uint32_t Connection::CountUnexamined(ObjectId object, std::uint32_t* count) {
  return OneWord(Call(Command::kCountUnexamined, Payload().U32(object)), count);
}

// On success the caller gets the id that GetSetMember, GetAttribute and ReleaseSet send back to
// name a set, along with its member count. Either pointer may be null, and neither target is
// written on failure.
std::uint32_t Connection::EstablishSet(std::uint32_t kind, ObjectId object, SetId* set, std::uint32_t* count) {
  const Reply reply = Call(Command::kEstablishSet, Payload().U32(kind).U32(object));
  WireReader in(reply.payload);
  const SetId id = in.U32();
  const std::uint32_t members = in.U32();
  const std::uint32_t status = Checked(reply, in);
  if (status == 0) {
    if (set != nullptr) *set = id;
    if (count != nullptr) *count = members;
  }
  return status;
}

std::uint32_t Connection::EstablishAttrSet(ObjectId object, std::uint32_t kind, std::uint32_t item, SetId* set,
                                           std::uint32_t* count) {
  // Here the object goes before the kind, the reverse of EstablishSet. Both are 32-bit values, so
  // swapping them would still build and only the server could notice.
  const Reply reply = Call(Command::kEstablishAttrSet, Payload().U32(object).U32(kind).U32(item));
  WireReader in(reply.payload);
  const SetId id = in.U32();
  const std::uint32_t members = in.U32();
  const std::uint32_t status = Checked(reply, in);
  if (status == 0) {
    if (set != nullptr) *set = id;
    if (count != nullptr) *count = members;
  }
  return status;
}

// The index is sent as given. No range is checked on this side, so one outside the set shows up
// only in the returned status.
std::uint32_t Connection::GetSetMember(SetId set, std::uint32_t index, ObjectId* member) {
  return OneWord(Call(Command::kGetSetMember, Payload().U32(set).U32(index)), member);
}

std::uint32_t Connection::GetAttribute(SetId set, std::uint32_t index, AttributeRecord* record) {
  const Reply reply = Call(Command::kGetAttribute, Payload().U32(set).U32(index));
  WireReader in(reply.payload);
  AttributeRecord parsed;
  parsed.object = in.U32();
  parsed.item = in.U32();
  parsed.instance = in.U32();
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && record != nullptr) {
    *record = parsed;
  }
  return status;
}

std::uint32_t Connection::ReleaseSet(SetId set) { return NoFields(Call(Command::kReleaseSet, Payload().U32(set))); }

std::uint32_t Connection::ReadItems(ObjectId object, std::span<const ItemRequest> entries,
                                    std::vector<ItemResult>* results) {
  // Cleared before anything can fail, so after a refused argument, a failed call or a bad reply
  // the caller finds an empty list and not the results of an earlier call.
  if (results != nullptr) {
    results->clear();
  }
  // An empty or oversized list is refused here without a call to the server.
  if (entries.empty() || entries.size() > kMaxItemsPerRequest) {
    return ToWire(Status::kBadArgument);
  }
  Payload payload;
  payload.U32(object).U16(static_cast<std::uint16_t>(entries.size()));
  for (const ItemRequest& entry : entries) {
    // Each entry takes 4 + 4 + 1 + 1 + 2 = 12 bytes, the zero byte after the type included. With
    // the 6 bytes of object and count in front, three entries make a payload of 42 bytes.
    payload.U32(entry.item).U32(entry.instance).U8(entry.type).U8(0).U16(entry.size);
  }
  const Reply reply = Call(Command::kReadItems, payload);
  // Codes from kStatusNoServer upwards are returned without looking at the payload.
  if (reply.status >= kStatusNoServer) {
    return reply.status;
  }
  return ReadResults(reply, entries.size(), results);
}

// `refused` is written only when the server answers with a failure: not on success, not for a
// refused argument, and not for codes from kStatusNoServer upwards. A caller should read it only
// in that one case.
std::uint32_t Connection::WriteItems(ObjectId object, std::span<const ItemWrite> entries, std::uint16_t* refused) {
  if (entries.empty() || entries.size() > kMaxItemsPerRequest) {
    return ToWire(Status::kBadArgument);
  }
  Payload payload;
  payload.U32(object).U16(static_cast<std::uint16_t>(entries.size()));
  for (const ItemWrite& entry : entries) {
    // The length goes out as 16 bits, so the count and the bytes are cut by the same limit and
    // stay in step. A bare cast would turn 70000 into 4464 while all 70000 bytes followed.
    const std::size_t count = std::min<std::size_t>(entry.bytes.size(), 0xFFFF);
    payload.U32(entry.item).U32(entry.instance).U8(entry.type).U8(0).U16(entry.size);
    payload.U16(static_cast<std::uint16_t>(count)).Bytes(std::span(entry.bytes).first(count));
  }
  const Reply reply = Call(Command::kWriteItems, payload);
  if (reply.Ok() || reply.status >= kStatusNoServer) {
    // A success must have an empty payload. NoFields turns one with bytes in it into
    // kStatusBadReply.
    return reply.Ok() ? NoFields(reply) : reply.status;
  }
  WireReader in(reply.payload);
  const std::uint16_t index = in.U16();
  // The index counts only if the payload is exactly those two bytes. Any other payload, such as an
  // empty one, is reported as kWholeList, so the caller does not blame entry 0 by mistake.
  if (refused != nullptr) {
    *refused = in.Done() ? index : kWholeList;
  }
  return reply.status;
}

std::uint32_t Connection::ChangeBits(ObjectId object, std::uint32_t item, std::uint32_t instance, std::uint32_t set,
                                     std::uint32_t clear, std::uint32_t* after) {
  const Reply reply = Call(Command::kChangeBits, Payload().U32(object).U32(item).U32(instance).U32(set).U32(clear));
  WireReader in(reply.payload);
  // The reply holds two 32-bit words. The first is stepped over and the second is what `after`
  // receives.
  in.U32();
  const std::uint32_t value = in.U32();
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && after != nullptr) {
    *after = value;
  }
  return status;
}

std::uint32_t Connection::DeleteItem(ObjectId object, std::uint32_t item, std::uint32_t instance) {
  return NoFields(Call(Command::kDeleteItem, Payload().U32(object).U32(item).U32(instance)));
}

std::uint32_t Connection::ListItems(ObjectId object, std::vector<ItemInfo>* items) {
  const Reply reply = Call(Command::kListItems, Payload().U32(object));
  WireReader in(reply.payload);
  // Read even when the reply failed. The condition below keeps such a count from being used.
  const std::uint32_t count = in.U32();
  std::vector<ItemInfo> parsed;
  // Each line is 12 bytes: a count beyond what the reply holds is refused
  // before anything is reserved.
  if (reply.Ok() && in.Ok() && count <= in.Remaining() / 12) {
    parsed.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      ItemInfo info;
      info.item = in.U32();
      info.instance = in.U32();
      info.type = in.U8();
      in.U8();
      info.length = in.U16();
      parsed.push_back(info);
    }
  }
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && items != nullptr) {
    *items = std::move(parsed);
  }
  return status;
}

std::uint32_t Connection::WriteString(std::uint32_t number, std::string_view text) {
  return NoFields(Call(Command::kWriteString, Payload().U32(number).Text(text)));
}

std::uint32_t Connection::ReadString(std::uint32_t number, std::string* text) {
  const Reply reply = Call(Command::kReadString, Payload().U32(number));
  WireReader in(reply.payload);
  std::string parsed = in.Text(kAnyLength);
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && text != nullptr) {
    *text = std::move(parsed);
  }
  return status;
}

std::uint32_t Connection::GetDeviceId(ObjectId* device) { return OneWord(Call(Command::kGetDeviceId), device); }

std::uint32_t Connection::CheckDevice(ObjectId device) {
  return NoFields(Call(Command::kCheckDevice, Payload().U32(device)));
}

std::uint32_t Connection::AttachDevice(std::uint32_t model, const std::array<std::uint8_t, 16>& port,
                                       std::string_view name, ObjectId* device) {
  // The port goes out as 16 raw bytes with no length in front, since its size is fixed by the
  // array type. The name follows directly after it.
  return OneWord(Call(Command::kAttachDevice, Payload().U32(model).Bytes(port).Text(name)), device);
}

std::uint32_t Connection::DetachDevice(ObjectId device) {
  return NoFields(Call(Command::kDetachDevice, Payload().U32(device)));
}

std::uint32_t Connection::CreateObject(ObjectKind kind, ObjectId container, std::uint32_t subtype,
                                       std::string_view name, ObjectId* object) {
  // The chain returns a reference to a temporary, but plain `auto` copies the Payload, so
  // `payload` owns its bytes. Declared as `auto&&`, it would dangle after this statement.
  const auto payload =
      Payload().U16(static_cast<std::uint16_t>(kind)).U16(0).U32(container).U32(subtype).Text(name);
  return OneWord(Call(Command::kCreateObject, payload), object);
}

std::uint32_t Connection::DeleteObject(ObjectId object) {
  return NoFields(Call(Command::kDeleteObject, Payload().U32(object)));
}

std::uint32_t Connection::SetExamined(ObjectId object, bool examined) {
  return NoFields(Call(Command::kSetExamined, Payload().U32(object).U8(examined ? 1 : 0)));
}

std::uint32_t Connection::GetObject(ObjectId object, ObjectInfo* info) {
  const Reply reply = Call(Command::kGetObject, Payload().U32(object));
  WireReader in(reply.payload);
  ObjectInfo parsed;
  parsed.kind = in.U16();
  parsed.flags = in.U16();
  parsed.container = in.U32();
  parsed.owner = in.U32();
  parsed.subtype = in.U32();
  parsed.name = in.Text(kAnyLength);
  const std::uint32_t status = Checked(reply, in);
  if (status == 0 && info != nullptr) {
    *info = std::move(parsed);
  }
  return status;
}

// The registration id handed back on success is what UnregisterEvent needs to end the
// registration.
std::uint32_t Connection::RegisterEvent(ObjectId object, std::uint32_t scope, std::uint32_t setKind,
                                        RegistrationId* registration) {
  return OneWord(Call(Command::kRegisterEvent, Payload().U32(object).U32(scope).U32(setKind)), registration);
}

std::uint32_t Connection::UnregisterEvent(RegistrationId registration) {
  return NoFields(Call(Command::kUnregisterEvent, Payload().U32(registration)));
}

// Events can arrive with a nonzero status: with kEventsDropped both the list and the lost count
// are filled, so a caller must not skip them just because the result is not 0. After a bad reply
// the list is empty and `dropped` is unchanged.
std::uint32_t Connection::PollEvents(std::vector<Event>* events, std::uint32_t* dropped) {
  if (events != nullptr) {
    events->clear();
  }
  const Reply reply = Call(Command::kPollEvents);
  const bool carriesEvents = reply.Ok() || reply.status == ToWire(Status::kEventsDropped);
  if (!carriesEvents) {
    return reply.status;
  }
  WireReader in(reply.payload);
  const std::uint32_t lost = in.U32();
  const std::uint16_t count = in.U16();
  std::vector<Event> parsed;
  // An event is 16 bytes, so the reservation follows what the reply can hold and not just what it
  // claims. A count of 65535 with 32 bytes left reserves room for 2.
  parsed.reserve(std::min<std::size_t>(count, in.Remaining() / 16));
  // Stops soon after the data runs out. With 3 events announced and 32 bytes left, the third read
  // fails and Done below rejects the whole reply.
  for (std::uint16_t i = 0; i < count && in.Ok(); ++i) {
    Event event;
    event.registration = in.U32();
    event.object = in.U32();
    event.reasons = in.U32();
    event.changes = in.U32();
    parsed.push_back(event);
  }
  if (!in.Done()) {
    return kStatusBadReply;
  }
  if (events != nullptr) {
    *events = std::move(parsed);
  }
  if (dropped != nullptr) {
    *dropped = lost;
  }
  return reply.status;
}

std::uint32_t Connection::Fault(const FaultRule& rule) {
  // Copied out of the temporary chain as in CreateObject. The fields and zero fillers add up to 2
  // + 2 + 1 + 1 + 2 + 4 + 4 = 16 bytes.
  const auto payload =
      Payload().U16(rule.action).U16(rule.command).U8(rule.kinds).U8(0).U16(0).U32(rule.count).U32(rule.value);
  return NoFields(Call(Command::kFault, payload));
}

}  // namespace jobd::client
