// The recording window.
#include "event_window.h"

namespace vrn_test {

// The window is on the heap and owns itself, so callers must not delete the pointer; destroying
// the window frees it.
CEventWnd* CEventWnd::Make(Received* received) {
  auto* window = new CEventWnd(received);
  EXPECT_TRUE(window->Create(nullptr, "", WS_OVERLAPPED, CRect(0, 0, 120, 60)));
  return window;
}

// The handler may destroy this window: nothing of it is touched after.
LRESULT CEventWnd::Note(UINT message, WPARAM object) {
  Received* received = m_received;
  received->messages.push_back(message);
  received->objects.push_back(object);
  received->threads.push_back(std::this_thread::get_id());
  // Copied, so the function being run survives even if the handler replaces onEvent. The message
  // is recorded before the handler runs, which keeps the order right when a handler polls again.
  const std::function<void(UINT)> handler = received->onEvent;
  if (handler) {
    handler(message);
  }
  return 0;
}

const MessageMap& CEventWnd::ClassMessageMap() {
  using M = MessageMapOf<CEventWnd>;
  // Built on the first call and shared by all windows of the class. Messages without an entry here
  // go on to the map of CFrameWnd.
  static const MessageMap map(&CFrameWnd::ClassMessageMap(),
                              {M::OnMessage(WM_DEVICE_EVENT, &CEventWnd::OnDevice),
                               M::OnMessage(WM_INBOX_EVENT, &CEventWnd::OnInbox),
                               M::OnMessage(WM_FAILED_JOBS_EVENT, &CEventWnd::OnFailedJobs),
                               M::OnMessage(WM_SERVER_EVENT, &CEventWnd::OnServer)});
  return map;
}

}  // namespace vrn_test
