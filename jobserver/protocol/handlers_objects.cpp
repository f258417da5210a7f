// Database initialisation, well-known ids, users' folders, devices, and the
// objects the peripheral creates (jobs, faxes, failed jobs, folders).
#include <algorithm>

#include "protocol/handlers.h"

namespace jobd::handlers {

// Takes no arguments, so a payload of even one byte is BAD_ARGUMENT. The engine call gets no
// session.
Status InitDb(RequestContext& context, WireReader& in, WireWriter& out) {
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  // Zeroed first because it is written to the reply even when the engine fails before setting it.
  // The other handlers here that return an id or a count do the same.
  std::uint32_t baseCount = 0;
  const Status status = context.server.engine.InitializeDatabase(baseCount);
  out.U32(baseCount);
  return status;
}

// The number is passed on unchecked; which numbers have an id is the engine's decision, and its
// status is returned as it is.
Status GetWellKnownId(RequestContext& context, WireReader& in, WireWriter& out) {
  const std::uint32_t number = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ObjectId object = 0;
  const Status status = context.server.engine.GetWellKnownId(number, object);
  out.U32(object);
  return status;
}

// The session goes along with the user id, so the engine knows who is asking as well as whose
// folder is wanted.
Status GetUserFolder(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId user = in.U32();
  const std::uint32_t type = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ObjectId folder = 0;
  const Status status = context.server.engine.GetUserFolder(context.connection.session, user, type, folder);
  out.U32(folder);
  return status;
}

Status ReadFolder(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId folder = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  // The braces zero the whole record, so a failed read cannot put indeterminate bytes in the
  // reply. It is written as a raw run without a length, so the client must know its size.
  FolderRecord record{};
  const Status status = context.server.engine.ReadFolderRecord(context.connection.session, folder, record);
  out.Bytes(record);
  return status;
}

// Passes the session too, so the engine can tell which caller the count is for.
Status CountUnexamined(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  std::uint32_t count = 0;
  const Status status = context.server.engine.CountUnexamined(context.connection.session, object, count);
  out.U32(count);
  return status;
}

Status GetDeviceId(RequestContext& context, WireReader& in, WireWriter& out) {
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ObjectId device = 0;
  const Status status = context.server.engine.GetDeviceId(device);
  out.U32(device);
  return status;
}

// The status is the whole answer, with no reply payload. Neither this nor DetachDevice passes the
// session, while AttachDevice does.
Status CheckDevice(RequestContext& context, WireReader& in, WireWriter&) {
  const ObjectId device = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.CheckDevice(device);
}

Status AttachDevice(RequestContext& context, WireReader& in, WireWriter& out) {
  DeviceIdentity identity;
  identity.model = in.U32();
  // The port has a fixed size and no length before it. Bytes gives either exactly that many bytes
  // or none, so the copy cannot overrun the array, and a short payload is caught by Done below.
  const auto port = in.Bytes(identity.port.size());
  std::copy(port.begin(), port.end(), identity.port.begin());
  // The limit is the engine's own, so a name that is too long fails the reader and ends as
  // BAD_ARGUMENT before the engine is called.
  identity.name = in.Text(context.server.engine.Limits().maxNameLength);
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ObjectId device = 0;
  const Status status = context.server.engine.AttachDevice(context.connection.session, identity, device);
  out.U32(device);
  return status;
}

Status DetachDevice(RequestContext& context, WireReader& in, WireWriter&) {
  const ObjectId device = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.DetachDevice(device);
}

// The fixed part is 12 bytes (kind, reserved, container, subtype), then comes the name. A reserved
// field other than zero is refused, which keeps it free for a later use.
Status CreateObject(RequestContext& context, WireReader& in, WireWriter& out) {
  const std::uint16_t kind = in.U16();
  const std::uint16_t reserved = in.U16();
  const ObjectId container = in.U32();
  const std::uint32_t subtype = in.U32();
  const std::string name = in.Text(context.server.engine.Limits().maxNameLength);
  if (!in.Done() || reserved != 0) {
    return Status::kBadArgument;
  }
  ObjectId object = 0;
  // The cast does not check the range: a kind outside the enumeration reaches the engine as it was
  // sent, and the engine has to refuse it.
  const Status status = context.server.engine.CreateObject(context.connection.session, static_cast<ObjectKind>(kind),
                                                           container, subtype, name, object);
  out.U32(object);
  return status;
}

Status DeleteObject(RequestContext& context, WireReader& in, WireWriter&) {
  const ObjectId object = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.DeleteObject(context.connection.session, object);
}

Status SetExamined(RequestContext& context, WireReader& in, WireWriter&) {
  const ObjectId object = in.U32();
  const std::uint8_t examined = in.U8();
  // Only 0 and 1 are accepted. A 2 is refused rather than taken as true, so a client that encodes
  // the flag wrongly finds out.
  if (!in.Done() || examined > 1) {
    return Status::kBadArgument;
  }
  return context.server.engine.SetExamined(context.connection.session, object, examined == 1);
}

// Unlike the handlers that return a single id, this one writes nothing on failure. On success the
// reply is 16 fixed bytes and then the name.
Status GetObject(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ObjectRecord info;
  const Status status = context.server.engine.GetObjectInfo(context.connection.session, object, info);
  if (status != Status::kOk) {
    return status;
  }
  out.U16(static_cast<std::uint16_t>(info.kind));
  out.U16(info.flags);
  out.U32(info.container);
  out.U32(info.owner);
  out.U32(info.subtype);
  out.Text(info.name);
  return Status::kOk;
}

}  // namespace jobd::handlers
