// The server selection dialog: its template (registered with the program's
// resources at first use), the list with its mark, and the test responder.
#include "server_dialog.h"

#include <algorithm>
#include <array>

#include "framework/resources.h"

namespace vrn {
namespace {

// Resource and control ids of the client library's own dialog.
constexpr UINT IDD_SELECT_SERVER = 30400;
constexpr UINT IDC_SERVER_PROMPT = 30401;
constexpr UINT IDC_SERVER_LIST = 30402;
constexpr UINT IDC_SERVER_PREVIOUS = vrntest::kPreviousButton;
constexpr UINT IDC_SERVER_NEXT = vrntest::kNextButton;

// OnTimer ignores any timer whose id is not this one.
constexpr UINT_PTR IDT_RESPONDER = 1;
// Milliseconds between two questions to the responder while it has no answer yet.
constexpr UINT kResponderPollMs = 10;
// Lines of the list shown at once; the mark stays in view.
constexpr int kVisibleLines = 8;

// The list is a plain static text, so ShowList redraws it by replacing its text, and the mark
// moves only through the two buttons.
constexpr std::array kControls{
    DialogControlResource{DialogControlKind::StaticLeft, IDC_SERVER_PROMPT, "Connect to the job server:", 7, 7, 186, 10},
    DialogControlResource{DialogControlKind::StaticLeft, IDC_SERVER_LIST, "", 7, 20, 186, 76},
    DialogControlResource{DialogControlKind::PushButton, IDC_SERVER_PREVIOUS, "&Previous", 7, 100, 45, 14},
    DialogControlResource{DialogControlKind::PushButton, IDC_SERVER_NEXT, "&Next", 55, 100, 45, 14},
    DialogControlResource{DialogControlKind::DefPushButton, IDOK, "OK", 105, 100, 42, 14},
    DialogControlResource{DialogControlKind::PushButton, IDCANCEL, "Cancel", 150, 100, 43, 14},
};
constexpr std::array kDialogs{DialogResource{IDD_SELECT_SERVER, "Select Job Server", "Arial", 9, 40, 40, 200, 121,
                                             WS_POPUP | WS_CAPTION | WS_SYSMENU, kControls}};

// The initializer of the function-local static runs once, so the template is registered by the
// first Choose and later calls do nothing.
void RegisterTemplate() {
  static const bool registered = [] {
    RegisterResources(ResourceTable{{}, {}, kDialogs, {}, {}});
    return true;
  }();
  (void)registered;
}

}  // namespace

// Returned by reference, so that the one stored responder can be replaced through it.
vrntest::ServerDialogResponder& ServerDialogResponder() {
  static vrntest::ServerDialogResponder responder;
  return responder;
}

const MessageMap& CServerSelectDlg::ClassMessageMap() {
  using M = MessageMapOf<CServerSelectDlg>;
  // OK and Cancel have no entry here; they are left to the CDialog map this one is chained to.
  static const MessageMap map(&CDialog::ClassMessageMap(),
                              {M::OnCommand(IDC_SERVER_PREVIOUS, &CServerSelectDlg::OnPrevious),
                               M::OnCommand(IDC_SERVER_NEXT, &CServerSelectDlg::OnNext),
                               M::OnTimer(&CServerSelectDlg::OnTimer)});
  return map;
}

CServerSelectDlg::CServerSelectDlg(std::vector<std::string> servers, int selected)
    : CDialog(IDD_SELECT_SERVER), m_servers(std::move(servers)), m_nSelected(selected) {}

std::optional<int> CServerSelectDlg::Choose() {
  RegisterTemplate();
  // The mark may have moved before a cancel, so m_nSelected counts as the choice only after IDOK.
  if (DoModal() != IDOK) {
    return std::nullopt;
  }
  return m_nSelected;
}

BOOL CServerSelectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ShowList();
  // Tested once, as the dialog opens: a responder set later is not asked by this dialog.
  if (ServerDialogResponder()) {
    SetTimer(IDT_RESPONDER, kResponderPollMs);
  }
  return TRUE;
}

void CServerSelectDlg::OnPrevious() {
  m_nSelected = std::max(m_nSelected - 1, 0);
  ShowList();
}

void CServerSelectDlg::OnNext() {
  // Stops at the last entry without wrapping: with 3 servers, index 2 stays 2. An empty list would
  // give -1, hence the constructor's rule.
  m_nSelected = std::min(m_nSelected + 1, static_cast<int>(m_servers.size()) - 1);
  ShowList();
}

void CServerSelectDlg::ShowList() { SetDlgItemText(IDC_SERVER_LIST, ListText().c_str()); }

std::string CServerSelectDlg::ListText() const {
  const int count = static_cast<int>(m_servers.size());
  // Puts four lines above the mark where possible. With 20 servers, mark 10 shows 6 to 13 and mark
  // 19 shows 12 to 19. The inner max keeps the upper bound at 0 for short lists, as clamp needs
  // bounds in order.
  const int first = std::clamp(m_nSelected - kVisibleLines / 2, 0, std::max(count - kVisibleLines, 0));
  std::string text;
  for (int i = first; i < std::min(first + kVisibleLines, count); ++i) {
    text += (i == m_nSelected ? "> " : "   ") + m_servers[static_cast<std::size_t>(i)] + "\n";
  }
  return text;
}

void CServerSelectDlg::OnTimer(UINT_PTR id) {
  // A copy, so that the function being run survives even if the call replaces the stored
  // responder.
  const vrntest::ServerDialogResponder responder = ServerDialogResponder();
  if (id != IDT_RESPONDER || !responder) {
    return;
  }
  const vrntest::ServerDialogView view{m_hWnd, m_servers, m_nSelected, ListText()};
  // Without an answer the timer keeps running and the responder is asked again at the next tick.
  if (const std::optional<int> answer = responder(view)) {
    // Stopped before the buttons are pressed, so the responder is not asked again once it has
    // answered.
    KillTimer(IDT_RESPONDER);
    Answer(*answer);
  }
}

// Walks the mark with the dialog's own buttons, as a person would, then
// presses OK; an index outside the list presses Cancel.
void CServerSelectDlg::Answer(int index) {
  if (index < 0 || index >= static_cast<int>(m_servers.size())) {
    SendMessage(WM_COMMAND, IDCANCEL);
    return;
  }
  while (m_nSelected != index) {
    const int before = m_nSelected;
    SendMessage(WM_COMMAND, index > m_nSelected ? IDC_SERVER_NEXT : IDC_SERVER_PREVIOUS);
    // SendMessage returns after the handler has run, so an unchanged mark means the press had no
    // effect; without this check the loop would never end.
    if (m_nSelected == before) {
      break;
    }
  }
  SendMessage(WM_COMMAND, IDOK);
}

}  // namespace vrn
