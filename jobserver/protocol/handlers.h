// The handlers of the command table, grouped by what they serve. Each parses
// its whole payload first (an argument that does not parse is BAD_ARGUMENT),
// then calls the engine and writes the reply payload.
// Called only by the dispatcher, on the daemon's loop thread.
#pragma once

#include "protocol/context.h"
#include "protocol/wire.h"

namespace jobd::handlers {

// Sessions and identity.
Status Hello(RequestContext& context, WireReader& in, WireWriter& out);
Status AuthStart(RequestContext& context, WireReader& in, WireWriter& out);
Status AuthProof(RequestContext& context, WireReader& in, WireWriter& out);
Status Login(RequestContext& context, WireReader& in, WireWriter& out);
Status Logout(RequestContext& context, WireReader& in, WireWriter& out);
Status LeaveState(RequestContext& context, WireReader& in, WireWriter& out);
Status ServerInfo(RequestContext& context, WireReader& in, WireWriter& out);
Status Fault(RequestContext& context, WireReader& in, WireWriter& out);
Status SetSecret(RequestContext& context, WireReader& in, WireWriter& out);
Status RemoveSecret(RequestContext& context, WireReader& in, WireWriter& out);

// Database, users, folders, devices and objects.
Status InitDb(RequestContext& context, WireReader& in, WireWriter& out);
Status GetWellKnownId(RequestContext& context, WireReader& in, WireWriter& out);
Status GetUserFolder(RequestContext& context, WireReader& in, WireWriter& out);
Status ReadFolder(RequestContext& context, WireReader& in, WireWriter& out);
Status CountUnexamined(RequestContext& context, WireReader& in, WireWriter& out);
Status GetDeviceId(RequestContext& context, WireReader& in, WireWriter& out);
Status CheckDevice(RequestContext& context, WireReader& in, WireWriter& out);
Status AttachDevice(RequestContext& context, WireReader& in, WireWriter& out);
Status DetachDevice(RequestContext& context, WireReader& in, WireWriter& out);
Status CreateObject(RequestContext& context, WireReader& in, WireWriter& out);
Status DeleteObject(RequestContext& context, WireReader& in, WireWriter& out);
Status SetExamined(RequestContext& context, WireReader& in, WireWriter& out);
Status GetObject(RequestContext& context, WireReader& in, WireWriter& out);

// Data items and resource strings.
Status ReadItems(RequestContext& context, WireReader& in, WireWriter& out);
Status WriteItems(RequestContext& context, WireReader& in, WireWriter& out);
Status DeleteItem(RequestContext& context, WireReader& in, WireWriter& out);
Status ListItems(RequestContext& context, WireReader& in, WireWriter& out);
Status WriteString(RequestContext& context, WireReader& in, WireWriter& out);
Status ReadString(RequestContext& context, WireReader& in, WireWriter& out);
Status ChangeBits(RequestContext& context, WireReader& in, WireWriter& out);

// Sets and events.
Status EstablishSet(RequestContext& context, WireReader& in, WireWriter& out);
Status EstablishAttrSet(RequestContext& context, WireReader& in, WireWriter& out);
Status GetSetMember(RequestContext& context, WireReader& in, WireWriter& out);
Status GetAttribute(RequestContext& context, WireReader& in, WireWriter& out);
Status ReleaseSet(RequestContext& context, WireReader& in, WireWriter& out);
Status RegisterEvent(RequestContext& context, WireReader& in, WireWriter& out);
Status UnregisterEvent(RequestContext& context, WireReader& in, WireWriter& out);
Status PollEvents(RequestContext& context, WireReader& in, WireWriter& out);

}  // namespace jobd::handlers
