// Default handling of messages (DefWindowProc): what a window does with a
// message its routing table leaves alone, or passes on with Default().
#include "framework/app.h"
#include "wnd_impl.h"

namespace {

// Gives a message its default effect, often by turning it into another one: a caption press
// becomes WM_SYSCOMMAND, the close command becomes WM_CLOSE, and WM_CLOSE on a dialog becomes
// WM_COMMAND with IDCANCEL. Each is sent to the window again, so its own handlers can step in at
// that stage. The chain ends in a real action such as StartMove, DestroyWindow or a dialog's
// OnCancel.
LRESULT DefaultSysCommand(CWnd* window, UINT command) {
  switch (command) {
    case SC_CLOSE:
      return window->SendMessage(WM_CLOSE, 0, 0);
    case SC_MOVE:
      kfw::StartMove(window);
      return 0;
    case SC_RESTORE:
      window->ShowWindow(SW_RESTORE);
      return 0;
    case SC_MINIMIZE:
      window->ShowWindow(SW_MINIMIZE);
      return 0;
    default:
      return 0;
  }
}

// A dialog answers OK and Cancel that its table does not handle.
LRESULT DefaultDialogCommand(CWnd* window, UINT id) {
  auto* dialog = dynamic_cast<CDialog*>(window);
  if (!dialog) return 0;
  if (id == IDOK) dialog->OnOK();
  if (id == IDCANCEL) dialog->OnCancel();
  return 0;
}

LRESULT DefaultHitTest(CWnd* window, LPARAM lParam) {
  CRect rect;
  window->GetWindowRect(&rect);
  return rect.PtInRect(PointFromLParam(lParam)) ? HTCLIENT : HTNOWHERE;
}

}  // namespace

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      if (m_impl->kind == kfw::WindowKind::Dialog) return SendMessage(WM_COMMAND, IDCANCEL, 0);
      DestroyWindow();
      return 0;
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // A zero wParam means the session goes on after all, so nothing is destroyed then.
      if (wParam && AfxGetMainWnd() == this) DestroyWindow();
      return 0;
    case WM_NCHITTEST:
      return DefaultHitTest(this, lParam);
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) return SendMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_SYSCOMMAND:
      // The low four bits carry extra data, not the command: SC_MOVE | HTCAPTION is 0xF012, and
      // the mask brings back 0xF010, which the switch knows as SC_MOVE.
      return DefaultSysCommand(this, static_cast<UINT>(wParam & 0xFFF0));
    case WM_ERASEBKGND:
      kfw::EraseClient(*m_impl);
      return 1;
    case WM_COMMAND:
      if (m_impl->kind == kfw::WindowKind::Dialog) return DefaultDialogCommand(this, LOWORD(wParam));
      return 0;
    default:
      return 0;
  }
}
