// Member sets, attribute sets and event registrations with their poll.
#include "protocol/handlers.h"

namespace jobd::handlers {

// Opens sets, reads them entry by entry, and manages event registrations and their polling. A set
// id from an establish call comes back with an index to read an entry, and finally in ReleaseSet;
// a registration id comes back in UnregisterEvent. All of these calls carry the connection's
// session. The handlers keep no state of their own, so whether an id or index is valid is for the
// engine to judge.
Status EstablishSet(RequestContext& context, WireReader& in, WireWriter& out) {
  const std::uint32_t kind = in.U32();
  const ObjectId object = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  SetId set = 0;
  std::uint32_t count = 0;
  const Status status = context.server.engine.EstablishSet(context.connection.session, kind, object, set, count);
  out.U32(set);
  out.U32(count);
  return status;
}

// The object comes first here and the kind second, the reverse of EstablishSet; both are 32-bit,
// so a mix-up would parse without error.
Status EstablishAttrSet(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  const std::uint32_t kind = in.U32();
  const std::uint32_t item = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  SetId set = 0;
  std::uint32_t count = 0;
  const Status status =
      context.server.engine.EstablishAttributeSet(context.connection.session, object, kind, item, set, count);
  out.U32(set);
  out.U32(count);
  return status;
}

// The index is not compared with the set's count here; on failure the reply's member is 0 unless
// the engine wrote one.
Status GetSetMember(RequestContext& context, WireReader& in, WireWriter& out) {
  const SetId set = in.U32();
  const std::uint32_t index = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  ObjectId member = 0;
  const Status status = context.server.engine.GetSetMember(context.connection.session, set, index, member);
  out.U32(member);
  return status;
}

Status GetAttribute(RequestContext& context, WireReader& in, WireWriter& out) {
  const SetId set = in.U32();
  const std::uint32_t index = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  AttributeRecord record;
  const Status status = context.server.engine.GetAttribute(context.connection.session, set, index, record);
  out.U32(record.object);
  out.U32(record.item);
  out.U32(record.instance);
  return status;
}

Status ReleaseSet(RequestContext& context, WireReader& in, WireWriter&) {
  const SetId set = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.ReleaseSet(context.connection.session, set);
}

// Scope and set kind pass through as plain numbers, and the id stays 0 unless the engine assigns
// one.
Status RegisterEvent(RequestContext& context, WireReader& in, WireWriter& out) {
  const ObjectId object = in.U32();
  const std::uint32_t scope = in.U32();
  const std::uint32_t setKind = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  RegistrationId registration = 0;
  const Status status =
      context.server.engine.Register(context.connection.session, object, scope, setKind, registration);
  out.U32(registration);
  return status;
}

Status UnregisterEvent(RequestContext& context, WireReader& in, WireWriter&) {
  const RegistrationId registration = in.U32();
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  return context.server.engine.Unregister(context.connection.session, registration);
}

Status PollEvents(RequestContext& context, WireReader& in, WireWriter& out) {
  if (!in.Done()) {
    return Status::kBadArgument;
  }
  PollResult result;
  const Status status = context.server.engine.Poll(context.connection.session, result);
  out.U32(result.dropped);
  // The count covers the events in the result, not the dropped ones. Two events give 4 + 2 + 2 *
  // 16 = 38 bytes.
  out.U16(static_cast<std::uint16_t>(result.events.size()));
  for (const Event& event : result.events) {
    out.U32(event.registration);
    out.U32(event.object);
    out.U32(event.reasons);
    out.U32(event.changes);
  }
  // The events that are left still go out when some were dropped.
  context.keepPayload = true;
  return status;
}

}  // namespace jobd::handlers
