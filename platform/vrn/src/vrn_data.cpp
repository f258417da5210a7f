// Requests on the database: device, job and server data items, resource
// strings, sets and attribute sets, well-known objects, folders and failed
// jobs. Each call is one round trip (docs/protocol.md, Client library mapping).
#include <algorithm>
#include <cstring>

#include "library.h"
#include "services/vrn.h"

namespace {

using jobd::client::Connection;
using jobd::client::ItemRequest;
using jobd::client::ItemResult;
using jobd::client::ItemWrite;
using vrn::Library;

constexpr KSTATUS kBadArgument = jobd::ToWire(jobd::Status::kBadArgument);
constexpr std::uint32_t kMaxEntries = jobd::kMaxItemsPerRequest;

// The way to the server for each call in these functions. The requests capture locals and caller
// pointers by reference, so they must finish before Run returns.
KSTATUS Run(const std::function<std::uint32_t(Connection&)>& request) { return Library::Instance().Run(request); }

// Caps instead of wrapping: 70000 members are reported as 65535, not as 4464.
std::uint16_t Count16(std::uint32_t count) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 0xFFFF)); }

// The upper limits are those of the request's fields, one byte for the type and two for the size,
// so the later casts lose nothing. A size of at least 1 leaves room for the zero of a text.
bool ValidItem(std::uint32_t type, std::uint32_t size, const void* buffer) {
  return buffer != nullptr && type <= 0xFF && size >= 1 && size <= 0xFFFF;
}

ItemRequest ReadEntry(std::uint32_t item, std::uint32_t instance, std::uint32_t type, std::uint32_t size) {
  return ItemRequest{item, instance, static_cast<std::uint8_t>(type), static_cast<std::uint16_t>(size)};
}

// Fills the caller's buffer: a text with its zero within `size`, anything
// else as far as it fits.
void CopyValue(std::uint32_t type, std::uint32_t size, const std::vector<std::uint8_t>& bytes, void* buffer) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (type == ITEM_TEXT) {
    // Needs size to be at least 1, since size - 1 would wrap at 0. With size 8 and a text of 10
    // bytes, 7 are copied and out[7] becomes the zero.
    const std::size_t count = std::min<std::size_t>(bytes.size(), size - 1);
    std::copy_n(bytes.begin(), count, out);  // an empty text has no bytes at all
    out[count] = 0;
    return;
  }
  // A value shorter than the buffer leaves the rest as it was: 2 bytes read into a size of 4 leave
  // the last 2 untouched.
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), size), out);
}

// Reads one item of any object, be it a device or the server itself, as a request with a single
// entry. Bad arguments are refused before anything is sent.
KSTATUS ReadItem(VRNID object, std::uint32_t item, std::uint32_t instance, std::uint32_t type, std::uint32_t size,
                 void* buffer) {
  if (!ValidItem(type, size, buffer)) {
    return kBadArgument;
  }
  const ItemRequest entry = ReadEntry(item, instance, type, size);
  std::vector<ItemResult> results;
  const KSTATUS status = Run([&](Connection& c) { return c.ReadItems(object, {&entry, 1}, &results); });
  // The buffer is written only after a successful call with exactly one result; otherwise it keeps
  // the caller's contents.
  if (status == 0 && results.size() == 1) {
    CopyValue(type, size, results[0].bytes, buffer);
  }
  return status;
}

// A text is sent up to its first zero within `size`; other types as `size` bytes.
KSTATUS WriteItem(VRNID object, std::uint32_t item, std::uint32_t instance, std::uint32_t type, std::uint32_t size,
                  const void* buffer) {
  if (!ValidItem(type, size, buffer)) {
    return kBadArgument;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // strnlen stops at size, so a text that fills its buffer without a zero is sent whole and
  // nothing beyond is read. For "abc" in a buffer of 16, 3 bytes are sent while the entry's size
  // stays 16.
  const std::size_t count = type == ITEM_TEXT ? ::strnlen(static_cast<const char*>(buffer), size) : size;
  const ItemWrite entry{item, instance, static_cast<std::uint8_t>(type), static_cast<std::uint16_t>(size),
                        std::vector<std::uint8_t>(bytes, bytes + count)};
  return Run([&](Connection& c) { return c.WriteItems(object, {&entry, 1}); });
}

// All five fields must be zero: an entry for item 0 with a destination is still an entry.
bool IsListEnd(const JobItemRequest& entry) {
  return entry.item == 0 && entry.instance == 0 && entry.type == 0 && entry.size == 0 && entry.destination == nullptr;
}

}  // namespace

// The result is turned round: 1 for success and 0 for any failure, unlike the Vrn calls, which
// return 0 for success.
KSTATUS VuInitializeDB() { return Run([](Connection& c) { return c.InitDb(); }) == 0 ? 1 : 0; }

KSTATUS VrnGetWellKnownId(std::uint32_t n, VRNID* object) {
  if (object == nullptr) {
    return kBadArgument;
  }
  return Run([&](Connection& c) { return c.GetWellKnownId(n, object); });
}

// The mode is ignored. The client counts in 32 bits, so the count goes through a local and reaches
// the caller, capped, only on success.
KSTATUS VrnEstablishSet(std::uint32_t kind, VRNID object, std::uint32_t /*mode*/, VRNID* set, std::uint16_t* count) {
  if (set == nullptr || count == nullptr) {
    return kBadArgument;
  }
  std::uint32_t members = 0;
  const KSTATUS status = Run([&](Connection& c) { return c.EstablishSet(kind, object, set, &members); });
  if (status == 0) {
    *count = Count16(members);
  }
  return status;
}

KSTATUS VrnReleaseSet(VRNID set) {
  return Run([&](Connection& c) { return c.ReleaseSet(set); });
}

KSTATUS VrnEstablishAttributeSet(VRNID object, std::uint32_t kind, std::uint32_t item, std::uint32_t /*zero*/,
                                 VRNID* set, std::uint16_t* count) {
  if (set == nullptr || count == nullptr) {
    return kBadArgument;
  }
  // Handled as in VrnEstablishSet: the caller's count stays unchanged when the request fails.
  std::uint32_t members = 0;
  const KSTATUS status = Run([&](Connection& c) { return c.EstablishAttrSet(object, kind, item, set, &members); });
  if (status == 0) {
    *count = Count16(members);
  }
  return status;
}

KSTATUS VrnGetAttribute(VRNID set, std::uint32_t index, AttributeRecord* record) {
  if (record == nullptr) {
    return kBadArgument;
  }
  // The client's record is a type of its own; its fields are copied over on success only, so a
  // failure leaves the caller's record alone.
  jobd::AttributeRecord got;
  const KSTATUS status = Run([&](Connection& c) { return c.GetAttribute(set, index, &got); });
  if (status == 0) {
    *record = AttributeRecord{got.object, got.item, got.instance};
  }
  return status;
}

KSTATUS VrnReleaseAttrSet(VRNID set) {
  // The same request as in VrnReleaseSet: the server is asked to release both kinds of set in one
  // way.
  return Run([&](Connection& c) { return c.ReleaseSet(set); });
}

KSTATUS VrnGetDeviceID(VRNID* device) {
  if (device == nullptr) {
    return kBadArgument;
  }
  return Run([&](Connection& c) { return c.GetDeviceId(device); });
}

KSTATUS VrnCheckIfDeviceConnected(VRNID device) {
  // There is no output value; the status is the whole answer.
  return Run([&](Connection& c) { return c.CheckDevice(device); });
}

KSTATUS VrnGetDeviceData(VRNID device, std::uint32_t item, std::uint32_t instance, std::uint32_t type,
                         std::uint32_t size, void* buffer) {
  return ReadItem(device, item, instance, type, size, buffer);
}

KSTATUS VrnSetDeviceData(VRNID device, std::uint32_t item, std::uint32_t instance, std::uint32_t type,
                         std::uint32_t size, void* buffer) {
  return WriteItem(device, item, instance, type, size, buffer);
}

KSTATUS VrnDeleteDeviceData(VRNID device, std::uint32_t item, std::uint32_t instance, std::uint32_t /*type*/,
                            std::uint32_t /*size*/, void* /*buffer*/) {
  // Item and instance alone pick what is deleted; type, size and buffer are accepted but not
  // looked at.
  return Run([&](Connection& c) { return c.DeleteItem(device, item, instance); });
}

KSTATUS VrnGetServerData(std::uint32_t item, std::uint32_t zero, std::uint32_t type, std::uint32_t size,
                         void* buffer) {
  // Server items take the same path as device items, with a fixed object id. `zero` is not
  // ignored: it is sent as the instance.
  return ReadItem(jobd::kServerObject, item, zero, type, size, buffer);
}

KSTATUS VrnSetServerData(std::uint32_t item, std::uint32_t zero, std::uint32_t type, std::uint32_t size,
                         void* buffer) {
  // As in VrnGetServerData, `zero` travels as the instance, and a text is cut at its first zero.
  return WriteItem(jobd::kServerObject, item, zero, type, size, buffer);
}

KSTATUS VrnWriteRscString(std::uint32_t n, std::uint32_t /*zero*/, const char* text) {
  if (text == nullptr) {
    return kBadArgument;
  }
  return Run([&](Connection& c) { return c.WriteString(n, text); });
}

// The list is read up to its all-zero entry, at most kMaxEntries entries
// before it; the destinations are filled only when every entry was read.
KSTATUS VrnOpenJobAndRead(VRNID job, JobItemRequest* list) {
  if (list == nullptr) {
    return kBadArgument;
  }
  std::vector<ItemRequest> entries;
  // The end is tested before the limit, so exactly kMaxEntries entries followed by the end entry
  // are accepted, and one more is refused.
  for (std::uint32_t i = 0; !IsListEnd(list[i]); ++i) {
    // One entry without a destination refuses the whole list, before anything has been sent.
    if (i == kMaxEntries || list[i].destination == nullptr) {
      return kBadArgument;
    }
    entries.push_back(ReadEntry(list[i].item, list[i].instance, list[i].type, list[i].size));
  }
  // A list holding only its end entry succeeds without a round trip, whether or not anyone is
  // logged in.
  if (entries.empty()) {
    return 0;
  }
  std::vector<ItemResult> results;
  const KSTATUS status = Run([&](Connection& c) { return c.ReadItems(job, entries, &results); });
  // Results belong to entries by position, so nothing is filled unless there is one for each.
  if (status != 0 || results.size() != entries.size()) {
    return status;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An entry of size 0 is still requested, but its destination is left alone; for a text,
    // CopyValue would compute size - 1 and wrap.
    if (list[i].size > 0) {
      CopyValue(list[i].type, list[i].size, results[i].bytes, list[i].destination);
    }
  }
  return 0;
}

KSTATUS VuGetUserFolderByType(VRNID user, std::uint32_t type, VRNID* folder) {
  if (folder == nullptr) {
    // Here 0 means failure, so a missing output pointer gives 0 rather than kBadArgument.
    return 0;
  }
  return Run([&](Connection& c) { return c.GetUserFolder(user, type, folder); }) == 0 ? 1 : 0;
}

KSTATUS VrnReadFolderAttributes(VRNID folder, FolderAttributes* attributes, std::uint32_t /*zero*/) {
  if (attributes == nullptr) {
    return kBadArgument;
  }
  jobd::client::FolderRecord record{};
  const KSTATUS status = Run([&](Connection& c) { return c.ReadFolder(folder, &record); });
  if (status == 0) {
    // The record is copied as raw bytes, so the build must stop if the two sizes ever differ. Only
    // the size is checked, not the order of the fields.
    static_assert(sizeof(FolderAttributes) == sizeof(record));
    std::memcpy(attributes, record.data(), record.size());
  }
  return status;
}

KSTATUS VrnCountUnexaminedFailedJobs(VRNID object, std::uint16_t* count) {
  if (count == nullptr) {
    return kBadArgument;
  }
  // Counted in 32 bits and capped for the caller's 16-bit counter, which is written only on
  // success.
  std::uint32_t unexamined = 0;
  const KSTATUS status = Run([&](Connection& c) { return c.CountUnexamined(object, &unexamined); });
  if (status == 0) {
    *count = Count16(unexamined);
  }
  return status;
}
