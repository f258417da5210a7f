// The device information dialog: the model and port texts, and the dialog's
// life against a real job server — opened by the window's command with the
// values of that moment, kept single, closed only by OK, and closed by the
// window itself when the device goes away.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/testing.h"
#include "jobs/device_data.h"
#include "res/resources.h"
#include "tests/ui/monitor_fixture.h"
#include "tests/vrn/vrn_fixture.h"
#include "ui/device_info_dlg.h"
#include "ui/window_state.h"

namespace {

constexpr const char* kTitle = "Kestravon Device Information";
constexpr const char* kPortLabel = "Device connected to:";
constexpr VRNID kNoSuchObject = 0x7FFFFFF0;
constexpr int kDeadlineMs = 5000;
// The work area the window fixture sets.
const CRect kWorkArea(0, 0, 1024, 740);
// Text a conversion must leave alone when it has nothing to say.
constexpr const char* kEarlierText = "earlier text";

std::string Text(const CDialog* dialog, UINT id) { return dialog->GetDlgItemText(static_cast<int>(id)).GetString(); }

std::array<std::uint8_t, 16> PortBytes(const DevicePortInfo& port) {
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), &port, bytes.size());
  return bytes;
}

// ---- The two conversions ----

class TextConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterResources(KestravonResources()); }
};

struct ModelCase {
  std::int32_t nCode;
  const char* text;  // null: the text stays as it was
};

const ModelCase kModels[] = {
    {0, "Device not connected."}, {1, "Unknown."},        {10, "QR."},         {11, "Kestravon R200"},
    {12, "Kestravon R250"},       {13, "Kestravon R150"}, {2, nullptr},        {9, nullptr},
    {14, nullptr},                {-1, nullptr},          {0x4D46, nullptr},
};

TEST_F(TextConversionTest, ModelTextNamesTheKnownModelsAndLeavesOthersAlone) {
  for (const ModelCase& model : kModels) {
    SCOPED_TRACE(model.nCode);
    CString text(kEarlierText);
    CDeviceInfoDlg::ModelText(model.nCode, text);
    EXPECT_STREQ(text.GetString(), model.text ? model.text : kEarlierText);
  }
}

struct PortCase {
  DevicePortInfo port;
  const char* text;  // null: not told, the text stays as it was
};

const PortCase kPorts[] = {
    {{1, 1, 0, 3}, "LPT1: (ECP Printer Port)"},
    {{1, 2, 0, 1}, "LPT2: (Standard Printer Port)"},
    {{1, 3, 0, 2}, "LPT3: (BiDirectional Printer Port)"},
    {{1, 1, 0xFFFFFFFF, 3}, "LPT1: (ECP Printer Port)"},  // the third word is not looked at
    {{1, 4, 0, 1}, nullptr},
    {{1, 0, 0, 1}, nullptr},
    {{2, 1, 0, 1}, nullptr},
    {{0, 1, 0, 1}, nullptr},
    {{1, 1, 0, 0}, nullptr},
    {{1, 1, 0, 4}, nullptr},
    {{0, 0, 0, 0}, nullptr},
};

TEST_F(TextConversionTest, PortTextTellsOnlyParallelPortsWithKnownNumberAndMode) {
  for (const PortCase& port : kPorts) {
    SCOPED_TRACE(::testing::Message() << "port record " << port.port.nConnection << "," << port.port.nPort << ","
                                      << port.port.nReserved << "," << port.port.nMode);
    CString text(kEarlierText);
    EXPECT_EQ(CDeviceInfoDlg::PortText(port.port, text), port.text ? 1 : 0);
    EXPECT_STREQ(text.GetString(), port.text ? port.text : kEarlierText);
  }
}

// ---- Enabling ----

struct EnablingCase {
  UINT nCommand;
  BOOL bAttached;
};

class DeviceInfoEnablingTest : public uitest::MonitorTest, public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(DeviceInfoEnablingTest, CommandIsEnabledExactlyWhileADeviceIsAttached) {
  Window()->m_bAttached = GetParam().bAttached;
  CCmdUI item(GetParam().nCommand);
  item.m_bEnabled = !GetParam().bAttached;
  ASSERT_TRUE(Window()->OnCmdMsg(GetParam().nCommand, &item));
  EXPECT_EQ(item.m_bEnabled, GetParam().bAttached);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceInfoEnablingTest,
                         ::testing::Values(EnablingCase{ID_DEVICE_INFO, TRUE}, EnablingCase{ID_DEVICE_INFO, FALSE},
                                           EnablingCase{ID_SYS_DEVICE_INFO, TRUE},
                                           EnablingCase{ID_SYS_DEVICE_INFO, FALSE}),
                         [](const auto& testCase) {
                           return std::to_string(testCase.param.nCommand) +
                                  (testCase.param.bAttached ? "_Attached" : "_NotAttached");
                         });

// ---- The dialog against the job server ----

// The window's reads go to the fixture's daemon, logged in as the status
// server is; a tool connection plays the peripheral.
class DeviceInfoDialogTest : public vrn_test::VrnFixture {
 protected:
  void SetUp() override {
    m_monitor.Start();
    VrnFixture::SetUp();
    LoginAsStatusServer();
    m_tool = Client();
  }
  void TearDown() override {
    if (g_pDeviceInfoDlg != nullptr) g_pDeviceInfoDlg->DestroyWindow();
    g_pDeviceInfoDlg = nullptr;
    m_tool.reset();
    m_monitor.Stop();
    VrnFixture::TearDown();
  }

  CMonitorWnd* Window() const { return m_monitor.get(); }

  // Attaches a device on the server and lets the window read its identity.
  void Attach(std::int32_t model = 11, const DevicePortInfo& port = {1, 1, 0, 3}) {
    VRNID device = 0;
    ASSERT_EQ(m_tool->AttachDevice(static_cast<std::uint32_t>(model), PortBytes(port), "desk printer", &device), 0u);
    m_nDevice = device;
    Window()->m_nDeviceId = device;
    Window()->ReadDeviceIdentity();
  }
  void WriteModel(std::int32_t model) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &model, bytes.size());
    const jobd::client::ItemWrite write{DD_MODEL.nItem, 0, DD_MODEL.nType, DD_MODEL.nSize, bytes};
    ASSERT_EQ(m_tool->WriteItems(m_nDevice, {&write, 1}), 0u);
  }
  // Chooses the command as the menu does; the open dialog afterwards.
  CDialog* Choose(UINT command = ID_DEVICE_INFO) {
    Window()->SendMessage(WM_COMMAND, command, 0);
    return g_pDeviceInfoDlg;
  }
  // Whether WM_DEVICE_INFO_CLOSED reaches the window once the loop runs: a
  // stand-in dialog is forgotten only by that message's handler.
  bool ClosedMessageArrives() {
    CDialog standIn;
    g_pDeviceInfoDlg = &standIn;
    const bool arrived = fwtest::RunUntil([] { return g_pDeviceInfoDlg == nullptr; }, 300);
    g_pDeviceInfoDlg = nullptr;
    return arrived;
  }

  uitest::TestMonitor m_monitor;
  std::unique_ptr<jobd::client::Connection> m_tool;
  VRNID m_nDevice = 0;
};

struct ShownCase {
  const char* what;
  std::int32_t nModel;
  DevicePortInfo port;
  const char* model;
  const char* portText;  // "" with the label blanked as well
};

const ShownCase kShown[] = {
    {"an R200 on LPT1 in ECP mode", 11, {1, 1, 0, 3}, "Kestravon R200", "LPT1: (ECP Printer Port)"},
    {"an R150 on LPT3 bidirectional", 13, {1, 3, 0, 2}, "Kestravon R150", "LPT3: (BiDirectional Printer Port)"},
    {"port number 4", 12, {1, 4, 0, 1}, "Kestravon R250", ""},
    {"not a parallel port", 10, {2, 1, 0, 1}, "QR.", ""},
    {"a port mode of 0", 1, {1, 1, 0, 0}, "Unknown.", ""},
    {"a model outside the table", 14, {1, 2, 0, 1}, "", "LPT2: (Standard Printer Port)"},
    // Not attached, so the window never took the port record: it stays all zero.
    {"model 0", 0, {1, 1, 0, 3}, "Device not connected.", ""},
};

class DeviceInfoShownTest : public DeviceInfoDialogTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(DeviceInfoShownTest, CommandShowsTheModelAndPortOfTheAttachedDevice) {
  const ShownCase& shown = GetParam();
  Attach(shown.nModel, shown.port);
  ASSERT_EQ(static_cast<bool>(Window()->m_bAttached), shown.nModel != MODEL_NONE);
  Window()->ShowWindow(SW_HIDE);  // in the tray: nothing to centre on but the work area

  CDialog* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  const auto* info = dynamic_cast<CDeviceInfoDlg*>(dialog);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->m_pMonitorWnd, Window());
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_STREQ(dialog->GetWindowText().GetString(), kTitle);
  EXPECT_EQ(::FindWindow(nullptr, kTitle), dialog->GetSafeHwnd());
  // A caption with a modal-dialog frame and the 3-D look; no system menu, so
  // no close box.
  EXPECT_EQ(dialog->GetStyle() & (WS_CAPTION | DS_MODALFRAME | DS_3DLOOK | WS_SYSMENU),
            WS_CAPTION | DS_MODALFRAME | DS_3DLOOK);
  EXPECT_EQ(Text(dialog, IDC_DEVICE_LABEL), "Connected device is:");
  EXPECT_EQ(Text(dialog, IDC_DEVICE_MODEL), shown.model);
  EXPECT_EQ(Text(dialog, IDC_DEVICE_PORT), shown.portText);
  EXPECT_EQ(Text(dialog, IDC_PORT_LABEL), *shown.portText ? kPortLabel : "");
  // Centred on the work area, give or take the frame's few pixels.
  CRect rect;
  dialog->GetWindowRect(&rect);
  EXPECT_NEAR((rect.left + rect.right) / 2, kWorkArea.Width() / 2, 4);
  EXPECT_NEAR((rect.top + rect.bottom) / 2, kWorkArea.Height() / 2, 4);
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceInfoShownTest, ::testing::ValuesIn(kShown),
                         [](const auto& testCase) { return vrn_test::CaseName(testCase.param.what); });

// Every text a control of the dialog can hold: the labels and the OK button
// as the template has them, and each text the two conversions make.
std::vector<std::pair<UINT, std::string>> DialogContents() {
  std::vector<std::pair<UINT, std::string>> contents{
      {IDOK, "OK"}, {IDC_DEVICE_LABEL, "Connected device is:"}, {IDC_PORT_LABEL, kPortLabel}};
  for (std::int32_t code = 0; code <= 13; ++code) {
    CString text;
    CDeviceInfoDlg::ModelText(code, text);
    if (!text.IsEmpty()) contents.emplace_back(IDC_DEVICE_MODEL, text.GetString());
  }
  for (std::uint32_t port = 1; port <= 3; ++port) {
    for (std::uint32_t mode = 1; mode <= 3; ++mode) {
      CString text;
      if (CDeviceInfoDlg::PortText(DevicePortInfo{1, port, 0, mode}, text)) {
        contents.emplace_back(IDC_DEVICE_PORT, text.GetString());
      }
    }
  }
  return contents;
}

// The template is in dialog units of its font; whatever face stands in for
// it, each text is shown whole on its one line.
TEST_F(DeviceInfoDialogTest, EveryTextTheDialogCanShowFitsItsControlInTheDialogFont) {
  Attach();
  CDialog* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  CRect client;
  dialog->GetWindowRect(&client);
  for (const auto& [id, text] : DialogContents()) {
    SCOPED_TRACE(::testing::Message() << "control " << id << ": " << text);
    dialog->SetDlgItemText(static_cast<int>(id), text.c_str());
    CWnd* control = dialog->GetDlgItem(static_cast<int>(id));
    ASSERT_NE(control, nullptr);
    CRect rect;
    control->GetWindowRect(&rect);
    const CSize extent = fwtest::TextExtent(control->GetSafeHwnd(), text.c_str());
    EXPECT_GT(extent.cx, 0);
    EXPECT_LE(extent.cx, rect.Width());
    EXPECT_LE(extent.cy, rect.Height());
    EXPECT_LE(rect.right, client.right);
  }
}

TEST_F(DeviceInfoDialogTest, SecondCommandBringsTheSameDialogForwardWithItsFirstTexts) {
  Attach();
  CDialog* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  const HWND hwnd = dialog->GetSafeHwnd();

  // The model changes on the server and the window learns of another port;
  // the dialog is put out of sight behind the main window.
  WriteModel(12);
  Window()->m_devicePort = DevicePortInfo{1, 2, 0, 1};
  dialog->ShowWindow(SW_HIDE);
  Window()->ShowWindow(SW_SHOWNORMAL);
  Window()->SetForegroundWindow();
  ASSERT_TRUE(fwtest::RunUntil([&] { return fwtest::PlatformState(m_monitor.hwnd()).active; }, kDeadlineMs));

  EXPECT_EQ(Choose(ID_SYS_DEVICE_INFO), dialog);
  EXPECT_EQ(Window()->m_nDeviceModel, 12);  // the command read the model again
  EXPECT_EQ(dialog->GetSafeHwnd(), hwnd);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_FALSE(fwtest::PlatformState(hwnd).minimized);
  EXPECT_TRUE(fwtest::RunUntil([&] { return fwtest::PlatformState(hwnd).active; }, kDeadlineMs));
  EXPECT_EQ(Text(dialog, IDC_DEVICE_MODEL), "Kestravon R200");
  EXPECT_EQ(Text(dialog, IDC_DEVICE_PORT), "LPT1: (ECP Printer Port)");
}

struct InputCase {
  const char* what;
  std::function<void(CDialog*)> act;
};

const InputCase kCancelRequests[] = {
    {"Escape", [](CDialog* dialog) { ASSERT_TRUE(fwtest::SendKey(dialog->GetSafeHwnd(), VK_ESCAPE)); }},
    {"the desktop close request", [](CDialog* dialog) { ASSERT_TRUE(fwtest::RequestClose(dialog->GetSafeHwnd())); }},
    {"a cancel command", [](CDialog* dialog) { dialog->SendMessage(WM_COMMAND, IDCANCEL, 0); }},
};

class DeviceInfoCancelTest : public DeviceInfoDialogTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(DeviceInfoCancelTest, CancelRequestLeavesTheDialogOpen) {
  Attach();
  CDialog* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  const HWND hwnd = dialog->GetSafeHwnd();
  GetParam().act(dialog);
  fwtest::Pump(50);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_EQ(g_pDeviceInfoDlg, dialog);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceInfoCancelTest, ::testing::ValuesIn(kCancelRequests),
                         [](const auto& testCase) { return vrn_test::CaseName(testCase.param.what); });

// The OK button pressed and released with the mouse at its centre.
void ClickOk(CDialog* dialog) {
  CWnd* button = dialog->GetDlgItem(IDOK);
  ASSERT_NE(button, nullptr);
  CRect dialogRect;
  CRect buttonRect;
  dialog->GetWindowRect(&dialogRect);
  button->GetWindowRect(&buttonRect);
  const CPoint centre((buttonRect.left + buttonRect.right) / 2 - dialogRect.left,
                      (buttonRect.top + buttonRect.bottom) / 2 - dialogRect.top);
  ASSERT_TRUE(fwtest::SendMouse(dialog->GetSafeHwnd(), WM_LBUTTONDOWN, centre));
  ASSERT_TRUE(fwtest::SendMouse(dialog->GetSafeHwnd(), WM_LBUTTONUP, centre));
}

const InputCase kOkWays[] = {
    {"the OK button", ClickOk},
    {"Enter", [](CDialog* dialog) { ASSERT_TRUE(fwtest::SendKey(dialog->GetSafeHwnd(), VK_RETURN)); }},
};

class DeviceInfoOkTest : public DeviceInfoDialogTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(DeviceInfoOkTest, OkClosesTheDialogAndTellsTheWindow) {
  Attach();
  CDialog* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  const HWND hwnd = dialog->GetSafeHwnd();
  GetParam().act(dialog);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(ClosedMessageArrives());
  EXPECT_EQ(g_pDeviceInfoDlg, nullptr);
  EXPECT_EQ(::FindWindow(nullptr, kTitle), HWND{0});

  // Chosen again, the command opens a new dialog.
  CDialog* next = Choose();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->IsWindowVisible());
  EXPECT_EQ(Text(next, IDC_DEVICE_MODEL), "Kestravon R200");
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceInfoOkTest, ::testing::ValuesIn(kOkWays),
                         [](const auto& testCase) { return vrn_test::CaseName(testCase.param.what); });

struct UnreadableCase {
  const char* what;
  std::function<void(DeviceInfoDialogTest&, CMonitorWnd*)> breakRead;
};

const UnreadableCase kUnreadable[] = {
    {"an object that does not exist", [](DeviceInfoDialogTest&, CMonitorWnd* w) { w->m_nDeviceId = kNoSuchObject; }},
    {"the server stopped", [](DeviceInfoDialogTest& test, CMonitorWnd*) { test.KillDaemon(); }},
};

class DeviceInfoUnreadableTest : public DeviceInfoDialogTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(DeviceInfoUnreadableTest, UnreadableModelShowsNothingAndLeavesAnOpenDialogWhereItIs) {
  Attach();
  CDialog* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  const HWND hwnd = dialog->GetSafeHwnd();
  dialog->ShowWindow(SW_HIDE);
  GetParam().breakRead(*this, Window());

  EXPECT_EQ(Choose(), dialog);
  EXPECT_FALSE(dialog->IsWindowVisible());
  EXPECT_TRUE(::IsWindow(hwnd));

  dialog->DestroyWindow();
  g_pDeviceInfoDlg = nullptr;
  EXPECT_EQ(Choose(ID_SYS_DEVICE_INFO), nullptr);
  EXPECT_EQ(::FindWindow(nullptr, kTitle), HWND{0});
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceInfoUnreadableTest, ::testing::ValuesIn(kUnreadable),
                         [](const auto& testCase) { return vrn_test::CaseName(testCase.param.what); });

struct GoneCase {
  const char* what;
  bool bDetach;       // detached; otherwise the device reports model 0
  bool bDeviceEvent;  // read through the device event rather than directly
};

const GoneCase kGone[] = {
    {"detached, identity read", true, false},
    {"detached, device event", true, true},
    {"model 0, identity read", false, false},
};

class DeviceInfoGoneTest : public DeviceInfoDialogTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceInfoGoneTest, DeviceGoingAwayClosesTheDialogWithoutAMessage) {
  Attach();
  CDialog* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  const HWND hwnd = dialog->GetSafeHwnd();
  fwtest::ClearMessageBoxLog();

  if (GetParam().bDetach) {
    ASSERT_EQ(m_tool->DetachDevice(m_nDevice), 0u);
  } else {
    WriteModel(MODEL_NONE);
  }
  if (GetParam().bDeviceEvent) {
    Window()->SendMessage(WM_DEVICE_EVENT, 0, 0);
  } else {
    Window()->ReadDeviceIdentity();
  }
  EXPECT_FALSE(Window()->m_bAttached);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(g_pDeviceInfoDlg, nullptr);
  EXPECT_FALSE(ClosedMessageArrives());
  // The device event's refresh gives its own notice of a missing device;
  // the dialog's closing adds none.
  for (const fwtest::MessageBoxInfo& box : fwtest::MessageBoxLog()) {
    EXPECT_TRUE(GetParam().bDeviceEvent && box.caption == "Kestravon Initialization") << box.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceInfoGoneTest, ::testing::ValuesIn(kGone),
                         [](const auto& testCase) { return vrn_test::CaseName(testCase.param.what); });

}  // namespace
