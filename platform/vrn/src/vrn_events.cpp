// Event registrations and their delivery: a poll fetches the pending events
// in one round trip and hands each to its registration's window as that
// registration's message, on the calling thread.
#include "framework/wnd.h"
#include "library.h"
#include "services/vrn.h"
#include "vrn/statuses.h"

namespace {

using vrn::Library;

constexpr KSTATUS kBadArgument = jobd::ToWire(jobd::Status::kBadArgument);

}  // namespace

KSTATUS VrnRegisterEventMsg(VRNID object, std::uint32_t a, std::uint32_t b, VRNID* registration, HWND window,
                            UINT message) {
  if (registration == nullptr) {
    return kBadArgument;
  }
  vrn::Registration wanted;
  wanted.object = object;
  wanted.scope = a;
  wanted.setKind = b;
  wanted.window = window;
  wanted.message = message;
  return Library::Instance().Register(wanted, registration);
}

KSTATUS VrnUnregisterEvent(VRNID registration) { return Library::Instance().Unregister(registration); }

// The lock is not held while a handler runs: a handler may call anything,
// a poll included. Before each delivery the login and the registration are
// checked again, so that a logout, a shutdown or an unregistration inside a
// handler stops what it must.
KSTATUS VrnPollEvents() {
  Library& library = Library::Instance();
  std::vector<vrn::Delivery> deliveries;
  std::uint64_t generation = 0;
  const KSTATUS status = library.Poll(&deliveries, &generation);
  for (const vrn::Delivery& delivery : deliveries) {
    if (!library.StillDeliverable(delivery, generation)) {
      continue;
    }
    // A window that is gone (or of another program) is passed over.
    if (CWnd* window = CWnd::FromHandle(delivery.window)) {
      window->SendMessage(delivery.message, delivery.object, static_cast<LPARAM>(delivery.reasons));
    }
  }
  return status;
}

// The library held up by another thread's call (kStatusBusy) says nothing
// about the server.
BOOL VrnServerNotAnswering(KSTATUS status) { return Library::MeansServerAway(status) ? TRUE : FALSE; }

BOOL VrnServerSilent(KSTATUS status) { return status == jobd::client::kStatusTimedOut; }
