// Menus (as shown, enabling handlers, the choice as a command, the system
// menu), dialogs from a template (layout, data exchange, OK and Cancel,
// modal and modeless) and the bitmap button.
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <iterator>

#include "core_test_support.h"

namespace {

using core_test::CoreTest;
using core_test::kDeadlineMs;
using core_test::MakeStatusLikeWindow;
using core_test::RecordingWnd;
using core_test::WindowHolder;

// The numbers tie the parts together: an id in a resource table below is the one the message maps,
// the item lookups and the expected command lists use, so a changed id or row must be followed
// through the tests.
constexpr UINT IDR_TEST_MENU = 900;
constexpr UINT IDD_TEST_DIALOG = 901;
constexpr UINT ID_GO = 101;
constexpr UINT ID_TOP = 102;
constexpr UINT ID_CLOSE = 104;
constexpr UINT ID_CONNECT = 106;
constexpr UINT ID_MORE = 1050;
constexpr UINT IDC_MODEL = 1040;
constexpr UINT IDC_NOTE = 1041;
// Both values lie above WM_USER, the range for a program's own messages. WM_MARKER is posted to
// show how far the queue has been worked through, WM_POKE to act while a modal dialog holds the
// test.
constexpr UINT WM_MARKER = WM_USER + 50;
constexpr UINT WM_POKE = WM_USER + 51;

// Row order matters, since a test compares the shown items by index. ID_CLOSE is grayed here and
// has no enabling handler in MenuOwner, so its state comes from this table alone.
const MenuItemResource kMainItems[] = {
    {ID_GO, "&Go To Manager", 0, {}},
    {ID_TOP, "Always On &Top", 0, {}},
    {ID_CONNECT, "Connect To &Device...", 0, {}},
    {0, nullptr, MF_SEPARATOR, {}},
    {ID_CLOSE, "&Close", MF_GRAYED, {}},
};
const MenuItemResource kMenuBar[] = {{0, "Main", MF_POPUP, kMainItems}};
const MenuResource kMenus[] = {{IDR_TEST_MENU, kMenuBar}};

const DialogControlResource kControls[] = {
    {DialogControlKind::DefPushButton, IDOK, "OK", 10, 60, 26, 14},
    {DialogControlKind::StaticLeft, 1039, "Connected device is:", 4, 8, 60, 8},
    {DialogControlKind::StaticLeft, IDC_MODEL, "Static", 68, 8, 28, 8},
    {DialogControlKind::PushButton, ID_MORE, "&More", 60, 60, 26, 14},
    {DialogControlKind::StaticLeft, IDC_NOTE, "", 4, 30, 20, 8},
};
// The 100 x 80 size divides evenly by 4 and 8, which lets the layout test recover the font's
// average width and height from the client area without rounding.
const DialogResource kDialogs[] = {
    {IDD_TEST_DIALOG, "Core Test Dialog", "MS Sans Serif", 8, 0, 0, 100, 80, WS_POPUP | WS_CAPTION, kControls}};

// XPM data: the header gives width, height, number of colours and characters per pixel. This face
// is 4 x 3 pixels, the size of the button in the test; the down face is 5 x 4, one pixel more each
// way, so that clipping can be seen.
const char* const kUpFace[] = {"4 3 1 1", "r c #FF0000", "rrrr", "rrrr", "rrrr"};
const char* const kDownFace[] = {"5 4 1 1", "b c #0000FF", "bbbbb", "bbbbb", "bbbbb", "bbbbb"};
const BitmapResource kBitmaps[] = {{500, "UPFACE", kUpFace}, {501, "DOWNFACE", kDownFace}};

class ControlsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // SetUp runs before each test, but a function-local static is initialised once per process, so
    // the resource tables are registered a single time however many tests run.
    static const bool registered = [] {
      RegisterResources({{}, kMenus, kDialogs, kBitmaps, {}});
      return true;
    }();
    (void)registered;
  }
};

// ---- Menus ----

class MenuOwner : public RecordingWnd {
  DECLARE_MESSAGE_MAP()
 public:
  // With `attached` false the handler disables an item that the resource table leaves enabled, so
  // a disabled row proves that the handler ran before the menu was shown.
  void OnUpdateGo(CCmdUI* ui) { ui->Enable(attached ? TRUE : FALSE); }
  void OnUpdateTop(CCmdUI* ui) { ui->SetCheck(onTop ? 1 : 0); }
  void OnTop() { ++topCommands; }
  bool attached = false;
  bool onTop = true;
  int topCommands = 0;
};

const MessageMap& MenuOwner::ClassMessageMap() {
  using M = MessageMapOf<MenuOwner>;
  // Commands without an entry here are looked up next in CFrameWnd's map, named as the parent.
  // ID_GO has only an enabling handler; ID_TOP has both an enabling handler and a command handler.
  static const MessageMap map(&CFrameWnd::ClassMessageMap(),
                              {M::OnUpdateCommand(ID_GO, &MenuOwner::OnUpdateGo),
                               M::OnUpdateCommand(ID_TOP, &MenuOwner::OnUpdateTop),
                               M::OnCommand(ID_TOP, &MenuOwner::OnTop)});
  return map;
}

TEST_F(ControlsTest, AMenuIsShownAfterItsEnablingHandlersAndTheChoiceArrivesAsACommand) {
  auto* owner = MakeStatusLikeWindow<MenuOwner>(true);
  WindowHolder holder(owner);
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
  CMenu* popup = menu.GetSubMenu(0);
  ASSERT_NE(popup, nullptr);
  // Takes one of the table's five items out before the menu is shown, which leaves the four rows
  // expected below.
  ASSERT_TRUE(popup->RemoveMenu(ID_CONNECT, MF_BYCOMMAND));

  std::optional<fwtest::ShownMenu> shown;
  // The responder plays the user: it is handed the menu as shown and returns the chosen id, or an
  // empty optional to dismiss it. It writes to `shown` by reference, so that variable has to
  // outlive the TrackPopupMenu call.
  fwtest::SetMenuResponder([&](const fwtest::ShownMenu& m) -> std::optional<UINT> {
    shown = m;
    return ID_TOP;
  });
  EXPECT_TRUE(popup->TrackPopupMenu(TPM_RIGHTALIGN | TPM_RIGHTBUTTON, 100, 100, owner));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->owner, owner->GetSafeHwnd());
  EXPECT_EQ(shown->x, 100);
  EXPECT_EQ(shown->y, 100);
  EXPECT_EQ(shown->flags, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
  struct Expected {
    UINT id;
    const char* text;
    bool enabled;
    bool checked;
    bool separator;
  };
  // The first row is disabled because `attached` is false, the second is checked because `onTop`
  // is true, and the last keeps the gray of its table entry. The enabled and checked values of the
  // separator are not compared.
  const Expected expected[] = {{ID_GO, "&Go To Manager", false, false, false},
                               {ID_TOP, "Always On &Top", true, true, false},
                               {0, "", true, false, true},
                               {ID_CLOSE, "&Close", false, false, false}};
  // The loop indexes both lists by position, so a different length has to end the test here.
  ASSERT_EQ(shown->items.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown->items[i].id, expected[i].id);
    EXPECT_EQ(shown->items[i].text, expected[i].text);
    EXPECT_EQ(shown->items[i].separator, expected[i].separator);
    if (expected[i].separator) continue;
    EXPECT_EQ(shown->items[i].enabled, expected[i].enabled);
    EXPECT_EQ(shown->items[i].checked, expected[i].checked);
  }
  EXPECT_EQ(popup->GetMenuState(ID_TOP, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);  // the menu keeps it
  EXPECT_EQ(owner->topCommands, 0);  // posted, not sent
  EXPECT_TRUE(fwtest::RunUntil([&] { return owner->topCommands == 1; }, kDeadlineMs));
  EXPECT_EQ(fwtest::MenuLog().size(), 1u);
}

TEST_F(ControlsTest, ADismissedMenuSendsNothing) {
  auto* owner = MakeStatusLikeWindow<MenuOwner>(true);
  WindowHolder holder(owner);
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
  fwtest::SetMenuResponder([](const fwtest::ShownMenu&) { return std::optional<UINT>(); });
  menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN, 10, 10, owner);
  // Posted messages arrive in order, so a command posted by the menu would be heard before this
  // marker. Once the marker is in, a count of zero is conclusive without waiting for a time limit.
  owner->PostMessage(WM_MARKER);
  ASSERT_TRUE(fwtest::RunUntil([&] { return owner->Count(WM_MARKER) == 1; }, kDeadlineMs));
  EXPECT_EQ(owner->Count(WM_COMMAND), 0);
}

TEST_F(ControlsTest, MenuItemsChangeByCommandOrPosition) {
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 7001, "&Go To Manager");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_CHECKED, 7000, "Always On &Top");
  EXPECT_EQ(menu.GetMenuItemCount(), 3u);
  EXPECT_EQ(menu.GetMenuItemID(1), 0u);
  EXPECT_EQ(menu.GetMenuItemID(2), 7000u);
  // CheckMenuItem returns the state before the change: the first call finds the item checked, the
  // second finds it already unchecked. EnableMenuItem below reports the earlier state in the same
  // way.
  EXPECT_EQ(menu.CheckMenuItem(7000, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(menu.CheckMenuItem(7000, MF_BYCOMMAND | MF_UNCHECKED), MF_UNCHECKED);
  EXPECT_EQ(menu.EnableMenuItem(0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(menu.GetMenuState(7001, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(menu.GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  EXPECT_EQ(menu.GetMenuString(2, MF_BYPOSITION), "Always On &Top");
  // An id that no item has is answered with -1 instead of a previous state.
  EXPECT_EQ(menu.CheckMenuItem(4242, MF_BYCOMMAND | MF_CHECKED), static_cast<UINT>(-1));
  // Three items occupy positions 0 to 2, so position 3 is just past the end and nothing is
  // removed. Removing position 0 then moves the separator to the front, and its id is 0.
  EXPECT_FALSE(menu.RemoveMenu(3, MF_BYPOSITION));
  EXPECT_TRUE(menu.RemoveMenu(0, MF_BYPOSITION));
  EXPECT_EQ(menu.GetMenuItemID(0), 0u);
}

TEST_F(ControlsTest, TheSystemMenuIsRebuiltByTheProgramAndAltSpaceShowsIt) {
  auto* window = MakeStatusLikeWindow<RecordingWnd>(true);
  const HWND hwnd = window->GetSafeHwnd();
  CMenu* system = window->GetSystemMenu(FALSE);
  ASSERT_NE(system, nullptr);
  ASSERT_EQ(system->GetMenuItemCount(), 4u);
  EXPECT_EQ(system->GetMenuItemID(0), SC_RESTORE);
  EXPECT_EQ(system->GetMenuItemID(1), SC_MOVE);
  EXPECT_EQ(system->GetMenuItemID(3), SC_CLOSE);
  // Removal shifts the remaining items down, so position 0 is taken each time; the count is read
  // once, before the first removal.
  for (UINT count = system->GetMenuItemCount(); count > 0; --count) system->RemoveMenu(0, MF_BYPOSITION);
  system->AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
  system->AppendMenu(MF_STRING, 7001, "&Go To Manager");
  system->AppendMenu(MF_SEPARATOR);
  system->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
  // The same object comes back, so the rebuilt items are what the window goes on using.
  EXPECT_EQ(window->GetSystemMenu(FALSE), system);

  // One answer for each time the menu opens, taken from the front. The list must hold at least as
  // many entries as there are openings, because front() needs a non-empty vector.
  std::vector<UINT> choices{7001, SC_CLOSE};
  fwtest::SetMenuResponder([&](const fwtest::ShownMenu& shown) -> std::optional<UINT> {
    // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be used
    // in a lambda that returns one.
    EXPECT_EQ(shown.owner, hwnd);
    EXPECT_EQ(shown.items.size(), 4u);
    const UINT choice = choices.front();
    choices.erase(choices.begin());
    return choice;
  });
  fwtest::SendKey(hwnd, VK_SPACE, fwtest::kAlt);
  ASSERT_TRUE(fwtest::RunUntil([&] { return window->Count(WM_SYSCOMMAND) == 1; }, kDeadlineMs));
  // The wait above has already established that one WM_SYSCOMMAND was heard, so the search finds
  // an entry and the iterator can be dereferenced. The program's own item 7001 arrives by this
  // message too, with its id in wParam.
  const auto command = std::find_if(window->heard.begin(), window->heard.end(),
                                    [](const core_test::Heard& h) { return h.msg == WM_SYSCOMMAND; });
  EXPECT_EQ(command->wParam, 7001u);
  // SC_CLOSE by default closes through WM_CLOSE, whose default destroys.
  fwtest::SendKey(hwnd, VK_SPACE, fwtest::kAlt);
  // Asks through the handle saved at the start, so the window object is not touched after its
  // window is destroyed.
  EXPECT_TRUE(fwtest::RunUntil([&] { return !IsWindow(hwnd); }, kDeadlineMs));
}

// ---- Dialogs ----

class InfoDlg : public CDialog {
 public:
  InfoDlg() : CDialog(IDD_TEST_DIALOG) {}
  // The member is set before the base call because the base moves members into the controls. Set
  // afterwards, the control would still show the template's "Static".
  BOOL OnInitDialog() override {
    m_strModel = "Kestravon R200";
    return CDialog::OnInitDialog();
  }
  // One function serves both directions: the exchange object decides whether DDX_Text fills the
  // control from the member or the member from the control.
  void DoDataExchange(CDataExchange* exchange) override {
    CDialog::DoDataExchange(exchange);
    DDX_Text(exchange, IDC_MODEL, m_strModel);
  }
  // Counts the request but closes only when `cancelCloses` is set, so that one dialog can be
  // cancelled several times in a test.
  void OnCancel() override {
    ++cancels;
    if (cancelCloses) CDialog::OnCancel();
  }
  void OnOK() override {
    ++oks;
    CDialog::OnOK();
  }
  // Records the id before the base class acts on it, so `commands` keeps the order of arrival,
  // including ids such as ID_MORE that InfoDlg does not handle.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(LOWORD(wParam));
    return CDialog::OnCommand(wParam, lParam);
  }
  CString m_strModel;
  bool cancelCloses = false;
  int cancels = 0;
  int oks = 0;
  std::vector<UINT> commands;
};

// A point inside control `id`, relative to the dialog window's top-left.
CPoint InsideControl(const CDialog& dialog, UINT id) {
  // Both rectangles are in screen coordinates, so their difference is the offset in the dialog; 3
  // pixels more each way step in from the corner. A control at (125, 240) in a dialog at (100,
  // 200) gives (28, 43). The id must belong to a control of the dialog, as the lookup is
  // dereferenced directly.
  CRect dialogRect;
  CRect controlRect;
  dialog.GetWindowRect(&dialogRect);
  dialog.GetDlgItem(static_cast<int>(id))->GetWindowRect(&controlRect);
  return {controlRect.left - dialogRect.left + 3, controlRect.top - dialogRect.top + 3};
}

void Click(const CWnd& window, CPoint point) {
  fwtest::SendMouse(window.GetSafeHwnd(), WM_LBUTTONDOWN, point);
  fwtest::SendMouse(window.GetSafeHwnd(), WM_LBUTTONUP, point);
}

TEST_F(ControlsTest, ADialogIsLaidOutInDialogUnitsOfItsFont) {
  InfoDlg dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
  CRect client;
  dialog.GetClientRect(&client);
  // 100 x 80 units: 25 average widths across, 10 heights down.
  ASSERT_EQ(client.Width() % 25, 0);
  ASSERT_EQ(client.Height() % 10, 0);
  // A horizontal unit is a quarter of the average character width and a vertical one an eighth of
  // the height, so 100 / 4 = 25 and 80 / 8 = 10.
  const int cx = client.Width() / 25;
  const int cy = client.Height() / 10;
  // An empty client area would pass the two remainder checks above; these lower bounds reject it.
  EXPECT_GT(cx, 2);
  EXPECT_GT(cy, 6);
  CRect dialogRect;
  CRect model;
  CRect more;
  dialog.GetWindowRect(&dialogRect);
  dialog.GetDlgItem(IDC_MODEL)->GetWindowRect(&model);
  dialog.GetDlgItem(ID_MORE)->GetWindowRect(&more);
  // Each value is converted separately and rounded down. With cx = 6 and cy = 13 the model text
  // starts at 68 * 6 / 4 = 102, and the More button's top is 60 * 13 / 8 = 97. The model text's
  // width is not compared, as a static text may be widened.
  EXPECT_EQ(model.left - dialogRect.left, 68 * cx / 4);
  EXPECT_EQ(model.top - dialogRect.top, 8 * cy / 8);
  EXPECT_EQ(model.Height(), 8 * cy / 8);
  EXPECT_EQ(more.left - dialogRect.left, 60 * cx / 4);
  EXPECT_EQ(more.top - dialogRect.top, 60 * cy / 8);
  EXPECT_EQ(more.Width(), 26 * cx / 4);
  EXPECT_EQ(more.Height(), 14 * cy / 8);
  EXPECT_FALSE(dialog.IsWindowVisible());  // the template has no WS_VISIBLE
}

// A static text keeps its template place while its text fits; a longer text
// widens it to the right until the text fits, or until it meets the next
// control on its line or the dialog's edge. (The note has its line to
// itself; the label meets the model text; the model text meets the edge.)
struct StaticTextCase {
  UINT id;
  const char* text;
  // Whether the whole text can be shown within the limit of its line, not whether it fits the
  // template's width.
  bool fits;
};

const StaticTextCase kStaticTexts[] = {
    {IDC_NOTE, "R2", true},
    {IDC_NOTE, "Device connected to:", true},
    {IDC_MODEL, "R2", true},
    {IDC_MODEL, "Kestravon R200 on LPT1: (BiDirectional Printer Port)", false},
    {1039, "Connected device is: Kestravon R200 on LPT1", false},
};

TEST_F(ControlsTest, AStaticTextWidensToShowItsTextAsFarAsItsLineAllows) {
  InfoDlg dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
  CRect client;
  CRect dialogRect;
  CRect model;
  dialog.GetClientRect(&client);
  dialog.GetWindowRect(&dialogRect);
  // Taken once, before any text changes. Widening moves only the right edge, so this left edge
  // remains the label's limit even after the model text has grown.
  dialog.GetDlgItem(IDC_MODEL)->GetWindowRect(&model);
  const int cx = client.Width() / 25;
  for (const StaticTextCase& item : kStaticTexts) {
    SCOPED_TRACE(::testing::Message() << "control " << item.id << ": " << item.text);
    dialog.SetDlgItemText(static_cast<int>(item.id), item.text);
    CWnd* control = dialog.GetDlgItem(static_cast<int>(item.id));
    CRect rect;
    control->GetWindowRect(&rect);
    const DialogControlResource& place = *std::find_if(
        std::begin(kControls), std::end(kControls), [&](const auto& c) { return c.id == item.id; });
    // With cx = 6 the label starts at 6 and may reach 102, where the model text begins; the model
    // text starts at 102 and may reach the client width of 150.
    const int limit = item.id == 1039 ? model.left - dialogRect.left : client.Width();
    const int needed = fwtest::TextExtent(control->GetSafeHwnd(), item.text).cx;
    EXPECT_EQ(rect.left - dialogRect.left, place.x * cx / 4);
    EXPECT_GE(rect.Width(), place.cx * cx / 4);
    EXPECT_LE(rect.right - dialogRect.left, limit);
    EXPECT_EQ(needed <= rect.Width(), item.fits);
    // A text that fits but needs more than the template's width gets exactly the width it needs. A
    // shorter one is held only to the minimum checked above.
    if (item.fits && needed > place.cx * cx / 4) {
      EXPECT_EQ(rect.Width(), needed);
    }
    // A text too long for its line must use all the room there is, ending exactly at the limit.
    if (!item.fits) {
      EXPECT_EQ(rect.right - dialogRect.left, limit);
    }
  }
}

TEST_F(ControlsTest, DataExchangeAndTheWaysOutOfAModelessDialog) {
  InfoDlg dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST_DIALOG));
  dialog.ShowWindow(SW_SHOW);
  EXPECT_EQ(dialog.GetDlgItemText(IDC_MODEL), "Kestravon R200");  // OnInitDialog moved it in
  dialog.SetDlgItemText(IDC_MODEL, "Kestravon R150");
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.m_strModel, "Kestravon R150");

  fwtest::SendKey(dialog.GetSafeHwnd(), VK_ESCAPE);
  EXPECT_EQ(dialog.cancels, 1);
  // Closing the window takes the same path as Escape: it arrives as IDCANCEL and reaches OnCancel,
  // which is why the command list below starts with two of them.
  fwtest::RequestClose(dialog.GetSafeHwnd());
  EXPECT_EQ(dialog.cancels, 2);
  EXPECT_TRUE(dialog.IsWindowVisible());  // this OnCancel keeps it open

  Click(dialog, InsideControl(dialog, ID_MORE));
  EXPECT_EQ(dialog.commands, std::vector<UINT>({IDCANCEL, IDCANCEL, ID_MORE}));
  EXPECT_EQ(dialog.oks, 0);
  Click(dialog, InsideControl(dialog, IDOK));
  EXPECT_EQ(dialog.oks, 1);
  EXPECT_FALSE(dialog.IsWindowVisible());  // modeless EndDialog hides
  EXPECT_TRUE(dialog.IsWindow());
}

class PokeWnd : public RecordingWnd {
  DECLARE_MESSAGE_MAP()
 public:
  // Runs inside the dialog's own message loop, while the test is blocked in DoModal. The dialog is
  // found by its title, given in other letter case than in the template because FindWindow ignores
  // case; the key to press travels in wParam.
  LRESULT OnPoke(WPARAM key, LPARAM) {
    fwtest::SendKey(FindWindow(nullptr, "core test dialog"), static_cast<UINT>(key));
    return 0;
  }
};

const MessageMap& PokeWnd::ClassMessageMap() {
  static const MessageMap map(&CFrameWnd::ClassMessageMap(), {MessageMapOf<PokeWnd>::OnMessage(WM_POKE, &PokeWnd::OnPoke)});
  return map;
}

TEST_F(ControlsTest, DoModalRunsUntilOkOrCancelEndsIt) {
  auto* poker = new PokeWnd;
  ASSERT_TRUE(poker->Create(nullptr, "", WS_POPUP, CRect(0, 0, 10, 10)));
  WindowHolder holder(poker);

  InfoDlg okDialog;
  // Posted before DoModal, because the dialog does not exist yet and nothing after the call runs
  // until it ends. The modal loop picks the message up.
  poker->PostMessage(WM_POKE, VK_RETURN);  // the default button: OK
  EXPECT_EQ(okDialog.DoModal(), IDOK);
  EXPECT_EQ(okDialog.oks, 1);
  // A modal dialog's window is gone once DoModal returns, whereas the modeless one above was only
  // hidden.
  EXPECT_FALSE(okDialog.IsWindow());

  InfoDlg cancelDialog;
  // Without this OnCancel would only count, and DoModal would not return on Escape.
  cancelDialog.cancelCloses = true;
  poker->PostMessage(WM_POKE, VK_ESCAPE);
  EXPECT_EQ(cancelDialog.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelDialog.cancels, 1);
}

// ---- Bitmap button ----

class ButtonParent : public RecordingWnd {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(LOWORD(wParam));
    return RecordingWnd::OnCommand(wParam, lParam);
  }
  std::vector<UINT> commands;
};

// Reads the colour by way of a temporary PNG of the window. The image is loaded in full by its
// constructor, so the file can be removed before the pixel is read. A failed save gives an invalid
// QColor, which equals none of the expected colours.
QColor PixelOfWindow(HWND hwnd, int x, int y) {
  const std::string path = (std::filesystem::temp_directory_path() / "kv-core-button.png").string();
  if (!fwtest::SaveWindowImage(hwnd, path)) return {};
  const QImage image(QString::fromStdString(path));
  std::filesystem::remove(path);
  return image.pixelColor(x, y);
}

TEST_F(ControlsTest, TheBitmapButtonShowsItsFacesAndSendsItsCommand) {
  // A background unlike both faces shows which pixels the button leaves uncovered.
  fwtest::SetSysColorOverride(COLOR_WINDOW, RGB(0, 255, 0));
  auto* parent = new ButtonParent;
  ASSERT_TRUE(parent->CreateEx(0, "", WS_POPUP, CRect(200, 200, 300, 240), nullptr, 0));
  WindowHolder holder(parent);
  parent->ShowWindow(SW_SHOW);
  CBitmapButton button;
  // Right and bottom edges are exclusive: the button covers x 10 to 13 and y 5 to 7. So (13, 7)
  // below is its last pixel and (14, 8) the first one outside.
  ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 5, 14, 8), parent, 301));
  ASSERT_TRUE(button.LoadBitmaps("UPFACE", "DOWNFACE"));
  // The lookup returns the test's own CBitmapButton object, not another wrapper for the same
  // window.
  EXPECT_EQ(parent->GetDlgItem(301), &button);
  const HWND hwnd = parent->GetSafeHwnd();

  EXPECT_EQ(PixelOfWindow(hwnd, 10, 5), QColor(Qt::red));
  EXPECT_EQ(PixelOfWindow(hwnd, 13, 7), QColor(Qt::red));
  EXPECT_EQ(PixelOfWindow(hwnd, 14, 8), QColor(Qt::green));

  fwtest::SendMouse(hwnd, WM_LBUTTONDOWN, {11, 6});
  EXPECT_EQ(PixelOfWindow(hwnd, 10, 5), QColor(Qt::blue));
  EXPECT_EQ(PixelOfWindow(hwnd, 13, 7), QColor(Qt::blue));
  EXPECT_EQ(PixelOfWindow(hwnd, 14, 8), QColor(Qt::green));  // the bigger down face is clipped
  EXPECT_EQ(parent->Count(WM_LBUTTONDOWN), 0);               // the button took the press
  EXPECT_TRUE(parent->commands.empty());

  fwtest::SendMouse(hwnd, WM_LBUTTONUP, {11, 6});
  EXPECT_EQ(parent->commands, std::vector<UINT>{301});
  EXPECT_EQ(PixelOfWindow(hwnd, 10, 5), QColor(Qt::red));

  // Released away from the button: no command.
  fwtest::SendMouse(hwnd, WM_LBUTTONDOWN, {11, 6});
  // The point (60, 30) is still within the 100 x 40 parent but outside the button, so the count
  // stays at the one command from the first click.
  fwtest::SendMouse(hwnd, WM_LBUTTONUP, {60, 30});
  EXPECT_EQ(parent->commands.size(), 1u);
}

}  // namespace
