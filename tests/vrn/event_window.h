// A window that records the job server's messages, and a fixture that
// makes one and registers it for events.
#pragma once

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "framework/framework.h"
#include "framework/testing.h"
#include "vrn_fixture.h"

namespace vrn_test {

constexpr UINT WM_DEVICE_EVENT = 5000;
constexpr UINT WM_INBOX_EVENT = 5001;
constexpr UINT WM_FAILED_JOBS_EVENT = 5002;
constexpr UINT WM_SERVER_EVENT = 5003;

// What a window received, kept by the test so that it outlives the window.
struct Received {
  std::vector<UINT> messages;
  std::vector<WPARAM> objects;
  std::vector<std::thread::id> threads;
  std::function<void(UINT)> onEvent;

  int Count(UINT message) const {
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
  }
};

class CEventWnd : public CFrameWnd {
  DECLARE_MESSAGE_MAP()

 public:
  // A new window (it deletes itself when destroyed).
  static CEventWnd* Make(Received* received);

 private:
  explicit CEventWnd(Received* received) : m_received(received) {}
  LRESULT OnDevice(WPARAM w, LPARAM) { return Note(WM_DEVICE_EVENT, w); }
  LRESULT OnInbox(WPARAM w, LPARAM) { return Note(WM_INBOX_EVENT, w); }
  LRESULT OnFailedJobs(WPARAM w, LPARAM) { return Note(WM_FAILED_JOBS_EVENT, w); }
  LRESULT OnServer(WPARAM w, LPARAM) { return Note(WM_SERVER_EVENT, w); }
  LRESULT Note(UINT message, WPARAM object);

  Received* m_received;
};

// A recording window made before each test and registered by the test.
class WindowFixture : public VrnFixture {
 protected:
  void SetUp() override {
    fwtest::EnsurePlatform();
    VrnFixture::SetUp();
    m_window = CEventWnd::Make(&m_received);
    m_windowHandle = m_window->GetSafeHwnd();
  }
  void TearDown() override {
    if (CWnd::FromHandle(m_windowHandle) != nullptr) {
      m_window->DestroyWindow();
    }
    VrnFixture::TearDown();
  }
  VRNID Register(VRNID object, std::uint32_t a, std::uint32_t b, UINT message) {
    VRNID registration = 0;
    EXPECT_EQ(VrnRegisterEventMsg(object, a, b, &registration, m_windowHandle, message), 0u);
    EXPECT_NE(registration, 0u);
    return registration;
  }

  void WriteDeviceItem(jobd::client::Connection& client, VRNID device, std::uint32_t value) {
    const jobd::client::ItemWrite write{2100, 0, 3, 4, {static_cast<std::uint8_t>(value), 0, 0, 0}};
    ASSERT_EQ(client.WriteItems(device, {&write, 1}), 0u);
  }

  Received m_received;
  CEventWnd* m_window = nullptr;
  HWND m_windowHandle = 0;
};

}  // namespace vrn_test
