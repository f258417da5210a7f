// The known servers: their count and names, and the selection dialog
// answered through its test hook.
#include <cstring>

#include "framework/testing.h"
#include "vrn/statuses.h"
#include "vrn/testing.h"
#include "vrn_fixture.h"

namespace vrn_test {
namespace {

// Both names are longer than the fields they are copied to, so each copy has to be cut: the host
// to 63 characters, the DDS name to 65, each followed by a zero.
const std::string kLongHost(100, 'h');
const std::string kLongDds(100, 'd');

class ServersFixture : public VrnFixture {
 protected:
  // The platform has to be up before a dialog can open. Two of the three servers lead to a socket
  // where nobody listens, yet they are listed and offered like the first: being known does not
  // depend on answering.
  void SetUp() override {
    fwtest::EnsurePlatform();
    VrnFixture::SetUp();
    WriteProfile({{"Kestravon Network Services", {{"Host Name", kHost}}}},
                 {std::string(kHost) + "," + kDds + ",unix:" + m_socket, "otherhost,Second,unix:" + m_absentSocket,
                  kLongHost + "," + kLongDds + ",unix:" + m_absentSocket});
  }
};

using ServersTest = ServersFixture;

TEST_F(ServersTest, ListCountsTheKnownServersUpToTheRoomGiven) {
  ServerListEntry list[4];
  // The fill leaves no zeros in the array, so a terminator found later was written by the call,
  // and an entry it skipped still starts with 'x'.
  std::memset(list, 'x', sizeof list);
  std::uint16_t count = 0;
  ASSERT_EQ(VrnGetServersList(list, 32, &count), 0u);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(list[1].szName, "Second");
  EXPECT_EQ(std::strlen(list[2].szName), sizeof list[2].szName - 1) << "cut to the field";
  std::memset(list, 'x', sizeof list);
  ASSERT_EQ(VrnGetServersList(list, 2, &count), 0u);
  // The count is the number of entries filled, 2, and not the 3 servers that are known.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[2].szName[0], 'x') << "nothing past the room given";
}

TEST_F(ServersTest, DialogWithoutServersOffersNothing) {
  // Replaces the three servers written by SetUp with none. The dialog call then reports this with
  // a status of its own, distinct from a cancelled dialog.
  WriteProfile({}, {});
  ServerConnectionEntry entries[64];
  std::uint32_t index = 0;
  EXPECT_EQ(VuSelectFromDDSServerDialog(kHost, entries, &index), vrn::kStatusNoServers);
}

// The answer is an index into the server list or kCancelDialog. It also serves as the expected
// index when the status is 0.
struct Selection {
  const char* description;
  const char* currentHost;
  int answer;
  int firstMark;  // the entry marked when the dialog opens
  KSTATUS status;
};

class SelectionTest : public ServersFixture, public ::testing::WithParamInterface<Selection> {};

TEST_P(SelectionTest, DialogReturnsThePick) {
  const Selection& selection = GetParam();
  std::vector<vrntest::ServerDialogView> views;
  // Returning a number closes the dialog with that answer, so the responder runs once and a single
  // view is recorded.
  vrntest::SetServerDialogResponder([&](const vrntest::ServerDialogView& view) -> std::optional<int> {
    views.push_back(view);
    return selection.answer;
  });
  ServerConnectionEntry entries[64];
  std::memset(entries, 'x', sizeof entries);
  // The value 99 is no valid index here. After a cancel it must still be there, which shows that
  // the caller's index is written only on success.
  std::uint32_t index = 99;
  ASSERT_EQ(VuSelectFromDDSServerDialog(selection.currentHost, entries, &index), selection.status);
  EXPECT_EQ(index, selection.status == 0 ? static_cast<std::uint32_t>(selection.answer) : 99u);

  ASSERT_EQ(views.size(), 1u);
  EXPECT_NE(views[0].dialog, 0u);
  EXPECT_EQ(views[0].selected, selection.firstMark);
  EXPECT_EQ(views[0].servers, (std::vector<std::string>{"testhost (Kestravon)", "otherhost (Second)",
                                                        kLongHost + " (" + kLongDds + ")"}));
  // The text shown to the user has "> " in front of the marked server, so the mark is checked both
  // as a number and as it appears.
  EXPECT_NE(views[0].shownList.find("> " + views[0].servers[static_cast<std::size_t>(selection.firstMark)]),
            std::string::npos);
  // The entries are filled before the outcome is known: these checks hold for the cancelled cases
  // too.
  EXPECT_STREQ(entries[1].szHostName, "otherhost");
  EXPECT_STREQ(entries[1].szDdsName, "Second");
  EXPECT_EQ(std::strlen(entries[2].szHostName), 63u);
  EXPECT_EQ(std::strlen(entries[2].szDdsName), 65u);
  EXPECT_EQ(entries[3].szHostName[0], 'x') << "only the known servers are filled";
}

// The first mark follows the current host with letter case ignored, so "TESTHOST" marks entry 0
// and "OtherHost" entry 1. With three servers, 7 lies outside the list and counts as a cancel, not
// as an error.
const Selection kSelections[] = {
    {"another server", kHost, 1, 0, 0},
    {"two entries down from the current one", "TESTHOST", 2, 0, 0},
    {"back up from the current one", "OtherHost", 0, 1, 0},
    {"cancelled", kHost, vrntest::kCancelDialog, 0, vrn::kStatusCancelled},
    {"an index outside the list cancels", kHost, 7, 0, vrn::kStatusCancelled},
};
INSTANTIATE_TEST_SUITE_P(Cases, SelectionTest, ::testing::ValuesIn(kSelections),
                         [](const auto& testCase) { return CaseName(testCase.param.description); });

// A person's clicks: Next moves the mark, and OK takes the marked entry.
TEST_F(ServersTest, NextButtonMovesTheMark) {
  std::vector<int> marks;
  vrntest::SetServerDialogResponder([&](const vrntest::ServerDialogView& view) -> std::optional<int> {
    marks.push_back(view.selected);
    CWnd* dialog = CWnd::FromHandle(view.dialog);
    if (dialog == nullptr) {
      return vrntest::kCancelDialog;
    }
    // Returning nothing leaves the dialog open, and the responder is asked again. The marks run 0,
    // 1, 2, and the third click stays at 2 because there is no next entry. The fourth call then
    // presses OK, which takes index 2.
    if (marks.size() < 4) {
      dialog->SendMessage(WM_COMMAND, vrntest::kNextButton);  // the last click is past the end
      return std::nullopt;
    }
    dialog->SendMessage(WM_COMMAND, IDOK);
    return std::nullopt;
  });
  ServerConnectionEntry entries[64];
  std::uint32_t index = 99;
  ASSERT_EQ(VuSelectFromDDSServerDialog(kHost, entries, &index), 0u);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(marks, (std::vector<int>{0, 1, 2, 2}));
}

}  // namespace
}  // namespace vrn_test
