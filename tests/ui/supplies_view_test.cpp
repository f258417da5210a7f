// The printer's supplies in the status server, against a real job server:
// read with the device's identity, the Supplies view (one row per supply
// with its name, its bar named with its colour, and its level; "unknown" and
// no bar where the printer does not know it), enabled only while the device
// has supplies, shown anew while open and closed when the device goes away; and
// the mark in the profile that a low supply was told, kept across more reads
// and a new window, and removed by a new cartridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/testing.h"
#include "jobs/device_data.h"
#include "tests/ui/monitor_fixture.h"
#include "tests/vrn/vrn_fixture.h"
#include "ui/supplies_dlg.h"
#include "ui/window_state.h"

namespace {

constexpr const char* kToldSection = "Supply Notices";

struct SupplyRow {
  const char* name;
  const char* color;
  const char* type;
  std::int32_t level, low, high;
};

jobd::client::ItemWrite Text(std::uint32_t item, std::uint32_t instance, const std::string& text) {
  return {item, instance, ITEM_TEXT, static_cast<std::uint16_t>(text.size() + 1),
          std::vector<std::uint8_t>(text.begin(), text.end())};
}

jobd::client::ItemWrite Int32(std::uint32_t item, std::uint32_t instance, std::int32_t value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, bytes.size());
  return {item, instance, ITEM_INT32, 4, bytes};
}

// How many keys the profile's told section holds.
int ToldMarks() {
  int count = 0;
  std::FILE* file = std::fopen(std::getenv("KESTRAVON_PROFILE"), "r");
  if (file == nullptr) return 0;
  char line[512];
  bool inSection = false;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (line[0] == '[') inSection = std::strncmp(line + 1, kToldSection, std::strlen(kToldSection)) == 0;
    else if (inSection && std::strncmp(line, "Told ", 5) == 0) ++count;
  }
  std::fclose(file);
  return count;
}

class SuppliesViewTest : public vrn_test::VrnFixture {
 protected:
  void SetUp() override {
    m_monitor.Start();
    VrnFixture::SetUp();
    LoginAsStatusServer();
    m_tool = Client();
    VRNID device = 0;
    const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_EQ(m_tool->AttachDevice(11, port, "desk printer", &device), 0u);
    m_nDevice = device;
    Window()->m_nDeviceId = device;
  }
  void TearDown() override {
    if (g_pSuppliesDlg != nullptr) g_pSuppliesDlg->DestroyWindow();
    g_pSuppliesDlg = nullptr;
    m_tool.reset();
    m_monitor.Stop();
    VrnFixture::TearDown();
  }

  CMonitorWnd* Window() const { return m_monitor.get(); }

  // Writes the supplies as the printer bridge does and lets the window read them.
  void Show(const std::vector<SupplyRow>& rows) {
    std::vector<jobd::client::ItemWrite> writes;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      writes.push_back(Text(DD_SUPPLY_NAME.nItem, i, rows[i].name));
      writes.push_back(Text(DD_SUPPLY_COLOR.nItem, i, rows[i].color));
      writes.push_back(Text(DD_SUPPLY_TYPE.nItem, i, rows[i].type));
      writes.push_back(Int32(DD_SUPPLY_LEVEL.nItem, i, rows[i].level));
      writes.push_back(Int32(DD_SUPPLY_LOW.nItem, i, rows[i].low));
      writes.push_back(Int32(DD_SUPPLY_HIGH.nItem, i, rows[i].high));
    }
    writes.push_back(Int32(DD_SUPPLY_COUNT.nItem, 0, static_cast<std::int32_t>(rows.size())));
    ASSERT_EQ(m_tool->WriteItems(m_nDevice, writes), 0u);
    Window()->ReadDeviceIdentity();
  }

  bool Enabled(UINT command) {
    CCmdUI item(command);
    EXPECT_TRUE(Window()->OnCmdMsg(command, &item));
    return item.m_bEnabled != 0;
  }

  CSuppliesDlg* Choose(UINT command = ID_SUPPLIES) {
    Window()->SendMessage(WM_COMMAND, command, 0);
    return g_pSuppliesDlg;
  }

  static std::string Row(CDialog* dialog, UINT first, int n) {
    return dialog->GetDlgItemText(static_cast<int>(first) + n).GetString();
  }
  static bool RowShown(CDialog* dialog, int n) {
    return dialog->GetDlgItem(static_cast<int>(IDC_SUPPLY_NAME) + n)->IsWindowVisible() != 0;
  }

  uitest::TestMonitor m_monitor;
  std::unique_ptr<jobd::client::Connection> m_tool;
  VRNID m_nDevice = 0;
};

const std::vector<SupplyRow> kPrinter{
    {"Cyan toner", "#00FFFF", "toner-cartridge", 60, 10, 100},
    {"Yellow toner", "#FFFF00", "toner-cartridge", -2, 10, 100},
    {"Black toner", "#000000", "toner-cartridge", -3, 10, 100},
    {"Waste toner box", "none", "waste-toner", 20, 0, 90},
};

TEST_F(SuppliesViewTest, NoSuppliesNoView) {
  Window()->ReadDeviceIdentity();
  EXPECT_EQ(Window()->m_supplies.nCount, 0);
  EXPECT_FALSE(Enabled(ID_SUPPLIES));
  EXPECT_FALSE(Enabled(ID_SYS_SUPPLIES));
  EXPECT_EQ(Choose(), nullptr);
}

TEST_F(SuppliesViewTest, OneRowPerSupplyWithItsLevelAndItsColourNamed) {
  Show(kPrinter);
  ASSERT_EQ(Window()->m_supplies.nCount, 4);
  EXPECT_TRUE(Enabled(ID_SUPPLIES));
  EXPECT_TRUE(Enabled(ID_SYS_SUPPLIES));
  CSuppliesDlg* dialog = Choose(ID_SYS_SUPPLIES);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsWindowVisible());
  const char* levels[] = {"60 %", "unknown", "some remains", "20 % full"};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(Row(dialog, IDC_SUPPLY_NAME, n), kPrinter[static_cast<std::size_t>(n)].name);
    EXPECT_EQ(Row(dialog, IDC_SUPPLY_LEVEL, n), levels[n]);
    EXPECT_TRUE(RowShown(dialog, n));
  }
  EXPECT_FALSE(RowShown(dialog, 4));
  // A level nobody knows has no bar, which would read as 0 %.
  EXPECT_TRUE(dialog->GetDlgItem(static_cast<int>(IDC_SUPPLY_METER))->IsWindowVisible());
  EXPECT_FALSE(dialog->GetDlgItem(static_cast<int>(IDC_SUPPLY_METER) + 1)->IsWindowVisible());
  EXPECT_FALSE(dialog->GetDlgItem(static_cast<int>(IDC_SUPPLY_METER) + 2)->IsWindowVisible());
  const fwtest::AccessibleView read = fwtest::ReadAccessible(dialog->GetSafeHwnd());
  std::vector<std::string> names;
  for (const fwtest::AccessibleChild& child : read.children) names.push_back(child.name);
  for (const char* name : {"Cyan toner, cyan", "Waste toner box, no colour"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // The view fits its four rows.
  CRect shown;
  dialog->GetClientRect(&shown);
  CRect row0, row1;
  dialog->GetDlgItem(static_cast<int>(IDC_SUPPLY_NAME))->GetWindowRect(&row0);
  dialog->GetDlgItem(static_cast<int>(IDC_SUPPLY_NAME) + 1)->GetWindowRect(&row1);
  EXPECT_LT(shown.Height(), (row1.top - row0.top) * 7);

  // Open, it shows each new read; a second command brings the same view.
  Show({{"Cyan toner", "#00FFFF", "toner-cartridge", 8, 10, 100}});
  EXPECT_EQ(Choose(), dialog);
  EXPECT_EQ(Row(dialog, IDC_SUPPLY_LEVEL, 0), "8 %");
  EXPECT_FALSE(RowShown(dialog, 1));
}

TEST_F(SuppliesViewTest, TheDeviceGoingAwayClosesTheView) {
  Show(kPrinter);
  CSuppliesDlg* dialog = Choose();
  ASSERT_NE(dialog, nullptr);
  const HWND hwnd = dialog->GetSafeHwnd();
  ASSERT_EQ(m_tool->DetachDevice(m_nDevice), 0u);
  Window()->ReadDeviceIdentity();
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(g_pSuppliesDlg, nullptr);
  EXPECT_FALSE(Enabled(ID_SUPPLIES));
}

// What was told stays told across reads and a new window of the same
// device, and a new cartridge (a known level not low) takes the mark away.
TEST_F(SuppliesViewTest, ALowSupplyIsToldOnceUntilItIsReplaced) {
  Show(kPrinter);
  EXPECT_EQ(ToldMarks(), 0);
  Show({kPrinter[0], {"Black toner", "#000000", "toner-cartridge", 6, 10, 100}});
  EXPECT_EQ(ToldMarks(), 1);
  EXPECT_EQ(Window()->m_nSupplyNoticesStanding, 2u);
  Show({kPrinter[0], {"Black toner", "#000000", "toner-cartridge", 5, 10, 100}});
  EXPECT_EQ(ToldMarks(), 1);

  // A new window on the same profile (the fixture's restart makes a profile anew).
  std::ifstream saved(std::getenv("KESTRAVON_PROFILE"));
  const std::string profile((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  m_monitor.Stop();
  m_monitor.Start(profile.c_str());
  Window()->m_nDeviceId = m_nDevice;
  Window()->ReadDeviceIdentity();
  EXPECT_EQ(Window()->m_supplies.nCount, 2);
  EXPECT_EQ(Window()->m_nSupplyNoticesStanding, 0u) << "told again by a new window";
  EXPECT_EQ(ToldMarks(), 1);

  Show({kPrinter[0], {"Black toner", "#000000", "toner-cartridge", -2, 10, 100}});
  EXPECT_EQ(ToldMarks(), 1) << "an unknown level is no new cartridge";
  Show({kPrinter[0], {"Black toner", "#000000", "toner-cartridge", 100, 10, 100}});
  EXPECT_EQ(ToldMarks(), 0);
}

}  // namespace
