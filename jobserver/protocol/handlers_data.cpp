// Data items, read and written in lists of up to 64 entries, and the
// server's resource strings; bits of a 32-bit item changed in place.
#include <array>

#include "protocol/commands.h"
#include "protocol/handlers.h"

namespace jobd::handlers {
namespace {

// Sent by WriteItems in place of an entry's index when a failure belongs to no single entry. Real
// indexes stop at kMaxItemsPerRequest - 1, so the two cannot be confused.
constexpr std::uint16_t kNoEntry = 0xFFFF;

// Zero is refused as well as too many. ReadItems and WriteItems ask this twice: once to size their
// loop before anything is read, and again when they decide on the reply.
bool CountFits(std::uint16_t count) { return count >= 1 && count <= kMaxItemsPerRequest; }

}  // namespace

// The request is 6 bytes of head and 12 bytes for each entry, so two entries make 30 bytes. The
// reply has one status, length and value per result, in the order the engine left them.
Status ReadItems(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  const std::uint16_t count = in.U16();
  std::array<ItemRead, kMaxItemsPerRequest> reads;
  // A count out of range becomes zero entries here, so the loop cannot run past the fixed array.
  // The request is then refused after the loop.
  const std::size_t entries = CountFits(count) ? count : 0;
  for (std::size_t index = 0; index < entries; ++index) {
    ItemRead& read = reads[index];
    read.item = in.U32();
    read.instance = in.U32();
    read.type = in.U8();
    const std::uint8_t reserved = in.U8();
    read.size = in.U16();
    if (reserved != 0) {
      return Status::kBadArgument;
    }
  }
  if (!in.Done() || !CountFits(count)) {
    return Status::kBadArgument;
  }
  // The result buffer belongs to the server and is used again by later requests, so the values are
  // copied into the reply before this handler returns.
  ItemReadResults& results = context.server.readResults;
  const Status status =
      context.server.engine.ReadItems(context.connection.session, object, std::span(reads.data(), entries), results);
  for (const ItemReadResults::Result& result : results.results) {
    out.U32(ToWire(result.status));
    out.U16(static_cast<std::uint16_t>(result.length));
    out.Bytes(results.BytesOf(result));
  }
  // The entries go out with an entry's failure too, so a tool can show which one failed.
  context.keepPayload = !results.results.empty();
  return status;
}

// Each entry is 14 bytes of head followed by its value. The size field and the length of the value
// are separate numbers; they are not compared here, and both reach the engine.
Status WriteItems(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  const std::uint16_t count = in.U16();
  std::vector<ItemWrite> writes(CountFits(count) ? count : 0);
  for (ItemWrite& write : writes) {
    write.item = in.U32();
    write.instance = in.U32();
    write.type = in.U8();
    const std::uint8_t reserved = in.U8();
    write.size = in.U16();
    // The inner U16 is read first and gives the length of the run that follows it.
    const auto bytes = in.Bytes(in.U16());
    write.bytes.assign(bytes.begin(), bytes.end());
    if (reserved != 0) {
      return Status::kBadArgument;
    }
  }
  if (!in.Done() || !CountFits(count)) {
    return Status::kBadArgument;
  }
  // Starts one past the last index, meaning no entry. With three writes, an engine that leaves it
  // at 3 yields kNoEntry in the reply, while 1 names the second entry.
  std::size_t failedIndex = writes.size();
  const Status status = context.server.engine.WriteItems(context.connection.session, object, writes, failedIndex);
  if (status != Status::kOk) {
    out.U16(failedIndex < writes.size() ? static_cast<std::uint16_t>(failedIndex) : kNoEntry);
    context.keepPayload = true;
  }
  return status;
}

Status DeleteItem(RequestContext& context, WireReader& in, WireWriter&) {
  const ObjectId object = in.U32();
  const std::uint32_t item = in.U32();
  const std::uint32_t instance = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.DeleteItem(context.connection.session, object, item, instance);
}

// The reply is a 32-bit count and 12 bytes for each item, so three items take 40 bytes. The zero
// byte after the type keeps the length on an even offset. Values are not included; ReadItems
// fetches those.
Status ListItems(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  std::vector<ItemInfo> items;
  const Status status = context.server.engine.ListItems(context.connection.session, object, items);
  if (status != Status::kOk) {
    return status;
  }
  out.U32(static_cast<std::uint32_t>(items.size()));
  for (const ItemInfo& info : items) {
    out.U32(info.item);
    out.U32(info.instance);
    out.U8(info.type);
    out.U8(0);
    out.U16(static_cast<std::uint16_t>(info.length));
  }
  return Status::kOk;
}

Status WriteString(RequestContext& context, WireReader& in, WireWriter&) {
  const std::uint32_t number = in.U32();
  // 0xFFFF is the most a 16-bit length can state, so this limit refuses nothing by itself. Any
  // tighter limit has to come from the engine.
  const std::string text = in.Text(0xFFFF);
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.WriteString(context.connection.session, number, text);
}

Status ReadString(RequestContext& context, WireReader& in, WireWriter& out) {
  const std::uint32_t number = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  std::string text;
  const Status status = context.server.engine.ReadString(number, text);
  // Written whatever the status is; a text the engine left untouched goes out as a zero length.
  out.Text(text);
  return status;
}

// The request is five 32-bit words, 20 bytes. Masks that overlap are not refused here: both go to
// the engine as they came, in one call, so the client needs no separate read and write.
Status ChangeBits(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  const std::uint32_t item = in.U32();
  const std::uint32_t instance = in.U32();
  const std::uint32_t set = in.U32();
  const std::uint32_t clear = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  BitsChange change;
  const Status status =
      context.server.engine.ChangeBits(context.connection.session, object, item, instance, set, clear, change);
  out.U32(change.before);
  out.U32(change.after);
  return status;
}

}  // namespace jobd::handlers
