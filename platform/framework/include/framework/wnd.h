// Windows and message routing: CCmdTarget with its message map, CWnd,
// CFrameWnd, CDialog, CBitmapButton, CMenu and CCmdUI.
//
// Threads: every member function runs on the main thread, except
// PostMessage (CWnd's and the global one), which may be called from any
// thread. Ownership: a window object owns its platform window; a frame
// window deletes itself in PostNcDestroy when its window is destroyed
// (override PostNcDestroy to change that). A dialog does not: a modeless
// dialog that should go with its window overrides PostNcDestroy to delete
// itself. Destroying a window destroys its child windows and the top-level
// windows it owns (dialogs created with it as parent) first.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "framework/cstring.h"
#include "framework/messages.h"
#include "framework/types.h"

class CWnd;
class CMenu;

// What a command-enabling handler is given: the command id and a way to
// enable or check the item (a menu item about to be shown).
class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE) { m_bEnabled = on; }
  virtual void SetCheck(int check = 1) { m_nCheck = check; }
  UINT m_nID;
  BOOL m_bEnabled = TRUE;
  int m_nCheck = -1;  // -1: the handler did not say
};

class CCmdTarget;

// One routing entry: a window message, a command id, or a command id's
// enabling query, bound to a member function through a small adapter.
struct MessageMapEntry {
  enum class Kind { Message, Command, UpdateCommand };
  Kind kind;
  UINT id;
  std::function<LRESULT(CCmdTarget&, WPARAM, LPARAM)> handler;
  std::function<void(CCmdTarget&, CCmdUI&)> update;
};

// A class's routing table, chained to its base class's table.
class MessageMap {
 public:
  MessageMap(const MessageMap* base, std::initializer_list<MessageMapEntry> entries)
      : m_base(base), m_entries(entries) {}
  // The entry for (kind, id) in this table or the nearest base; null if none.
  const MessageMapEntry* Find(MessageMapEntry::Kind kind, UINT id) const;

 private:
  const MessageMap* m_base;
  std::vector<MessageMapEntry> m_entries;
};

// Declares a class's own table; define ClassMessageMap() with MessageMapOf<>.
#define DECLARE_MESSAGE_MAP()                   \
 public:                                        \
  static const MessageMap& ClassMessageMap();   \
  const MessageMap& GetMessageMap() const override { return ClassMessageMap(); }

// Unpacking of a packed (x, y) pair in lParam: 16-bit signed each.
constexpr CPoint PointFromLParam(LPARAM l) {
  return {static_cast<std::int16_t>(l & 0xFFFF), static_cast<std::int16_t>((l >> 16) & 0xFFFF)};
}
constexpr LPARAM LParamFromPoint(CPoint p) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.x))) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16));
}

// Entry makers for class T. The platform messages are cracked into the
// parameters their handlers take:
//   WM_TIMER (id) | WM_ENDSESSION (ending) | WM_ACTIVATEAPP (active, thread id)
//   WM_MOUSEACTIVATE (top-level window, hit code, mouse message) -> MA_...
//   WM_SYSCOMMAND (id, parameter) | WM_GETMINMAXINFO (record)
//   WM_RBUTTONDOWN/UP (key flags, client point) | WM_NCHITTEST (screen point) -> HT...
//   WM_NCLBUTTONDOWN/UP (hit code, screen point) | WM_QUERYOPEN () -> permission
//   WM_SHOWWINDOW (show, status) | WM_PAINT, WM_CLOSE, WM_DESTROY ()
//   WM_CONTEXTMENU (window, screen point; (-1, -1) when asked from the keyboard)
template <class T>
struct MessageMapOf {
  using K = MessageMapEntry::Kind;
  static T& Self(CCmdTarget& t) { return static_cast<T&>(t); }

  static MessageMapEntry OnMessage(UINT msg, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    return {K::Message, msg, [fn](CCmdTarget& t, WPARAM w, LPARAM l) { return (Self(t).*fn)(w, l); }, {}};
  }
  static MessageMapEntry OnCommand(UINT id, void (T::*fn)()) {
    return {K::Command, id, [fn](CCmdTarget& t, WPARAM, LPARAM) -> LRESULT { (Self(t).*fn)(); return 1; }, {}};
  }
  static MessageMapEntry OnUpdateCommand(UINT id, void (T::*fn)(CCmdUI*)) {
    return {K::UpdateCommand, id, {}, [fn](CCmdTarget& t, CCmdUI& ui) { (Self(t).*fn)(&ui); }};
  }
  static MessageMapEntry OnTimer(void (T::*fn)(UINT_PTR)) {
    return {K::Message, WM_TIMER, [fn](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT { (Self(t).*fn)(w); return 0; }, {}};
  }
  static MessageMapEntry OnPaint(void (T::*fn)()) { return Plain(WM_PAINT, fn); }
  static MessageMapEntry OnClose(void (T::*fn)()) { return Plain(WM_CLOSE, fn); }
  static MessageMapEntry OnDestroy(void (T::*fn)()) { return Plain(WM_DESTROY, fn); }
  static MessageMapEntry OnEndSession(void (T::*fn)(BOOL)) {
    return {K::Message, WM_ENDSESSION,
            [fn](CCmdTarget& t, WPARAM w, LPARAM) -> LRESULT { (Self(t).*fn)(static_cast<BOOL>(w)); return 0; }, {}};
  }
  static MessageMapEntry OnActivateApp(void (T::*fn)(BOOL, DWORD)) {
    return {K::Message, WM_ACTIVATEAPP,
            [fn](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
              (Self(t).*fn)(static_cast<BOOL>(w), static_cast<DWORD>(l));
              return 0;
            },
            {}};
  }
  static MessageMapEntry OnMouseActivate(int (T::*fn)(CWnd*, UINT, UINT));
  static MessageMapEntry OnSysCommand(void (T::*fn)(UINT, LPARAM)) {
    return {K::Message, WM_SYSCOMMAND,
            [fn](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT { (Self(t).*fn)(static_cast<UINT>(w), l); return 0; }, {}};
  }
  static MessageMapEntry OnGetMinMaxInfo(void (T::*fn)(MINMAXINFO*)) {
    return {K::Message, WM_GETMINMAXINFO,
            [fn](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT {
              (Self(t).*fn)(reinterpret_cast<MINMAXINFO*>(l));
              return 0;
            },
            {}};
  }
  static MessageMapEntry OnContextMenu(void (T::*fn)(CWnd*, CPoint));
  static MessageMapEntry OnRButtonDown(void (T::*fn)(UINT, CPoint)) { return Mouse(WM_RBUTTONDOWN, fn); }
  static MessageMapEntry OnRButtonUp(void (T::*fn)(UINT, CPoint)) { return Mouse(WM_RBUTTONUP, fn); }
  static MessageMapEntry OnNcLButtonDown(void (T::*fn)(UINT, CPoint)) { return Mouse(WM_NCLBUTTONDOWN, fn); }
  static MessageMapEntry OnNcLButtonUp(void (T::*fn)(UINT, CPoint)) { return Mouse(WM_NCLBUTTONUP, fn); }
  static MessageMapEntry OnNcHitTest(LRESULT (T::*fn)(CPoint)) {
    return {K::Message, WM_NCHITTEST,
            [fn](CCmdTarget& t, WPARAM, LPARAM l) -> LRESULT { return (Self(t).*fn)(PointFromLParam(l)); }, {}};
  }
  static MessageMapEntry OnQueryOpen(BOOL (T::*fn)()) {
    return {K::Message, WM_QUERYOPEN, [fn](CCmdTarget& t, WPARAM, LPARAM) -> LRESULT { return (Self(t).*fn)(); }, {}};
  }
  static MessageMapEntry OnShowWindow(void (T::*fn)(BOOL, UINT)) {
    return {K::Message, WM_SHOWWINDOW,
            [fn](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
              (Self(t).*fn)(static_cast<BOOL>(w), static_cast<UINT>(l));
              return 0;
            },
            {}};
  }

 private:
  static MessageMapEntry Plain(UINT msg, void (T::*fn)()) {
    return {K::Message, msg, [fn](CCmdTarget& t, WPARAM, LPARAM) -> LRESULT { (Self(t).*fn)(); return 0; }, {}};
  }
  static MessageMapEntry Mouse(UINT msg, void (T::*fn)(UINT, CPoint)) {
    return {K::Message, msg,
            [fn](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
              (Self(t).*fn)(static_cast<UINT>(w), PointFromLParam(l));
              return 0;
            },
            {}};
  }
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  static const MessageMap& ClassMessageMap();
  virtual const MessageMap& GetMessageMap() const { return ClassMessageMap(); }
  // Runs the command handler of `id` (update == null) or its enabling
  // handler (update != null). False when the table has no such entry.
  virtual BOOL OnCmdMsg(UINT id, CCmdUI* update);
};

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Z-order bands for SetWindowPos.
  static const CWnd wndTop;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

  // The window object of a window of this process; null for none or for a
  // window of another process.
  static CWnd* FromHandle(HWND hwnd);
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Creates the platform window. Top-level windows with a title are known to
  // the desktop (FindWindow from any framework program finds them).
  BOOL CreateEx(DWORD exStyle, const char* title, DWORD style, const CRect& rect, CWnd* parent, UINT id);
  BOOL DestroyWindow();
  BOOL IsWindow() const { return m_hWnd != 0; }

  BOOL ShowWindow(int showCmd);  // returns whether it was visible before
  BOOL IsWindowVisible() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(CRect* rect) const;  // screen coordinates, frame included
  void GetClientRect(CRect* rect) const;  // (0, 0, client width, client height)
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  void SetStyle(DWORD style);  // replaces the whole style word
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  BOOL IsTopMost() const;
  void SetWindowText(const char* text);
  CString GetWindowText() const;

  // What assistive technology (a screen reader, through the desktop's
  // accessibility bus) is told of this window. The name says what the window
  // or button is (a top-level window without one is named by its title); the
  // description says what it shows now. A change is announced to the reader;
  // setting the text it already has announces nothing. Child windows are the
  // window's accessible children in the order they were created, and a
  // button can be pressed from there as by a click.
  void SetAccessibleName(const char* name);
  void SetAccessibleDescription(const char* description);
  // A meter control filled to `percent` (0 to 100; -1 leaves it empty, for
  // a value nobody knows) in `colour`; nothing for another kind of window.
  void SetMeter(int percent, COLORREF colour);
  UINT GetDlgCtrlID() const;
  CWnd* GetDlgItem(int id) const;
  CWnd* GetParent() const;

  // Requests a full repaint (WM_PAINT soon); with erase the client image is
  // first filled with the window colour.
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();  // runs a pending paint now

  BOOL SetForegroundWindow();
  static CWnd* GetForegroundWindow();

  // Timers: one per (window, id); setting an id that runs replaces it.
  // Returns the id (nonzero) or 0 on failure.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* reserved = nullptr);
  BOOL KillTimer(UINT_PTR id);

  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);  // any thread
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  // A modal message box owned by this window; runs a nested loop in which
  // timers and posted messages go on. Returns IDOK, IDYES or IDNO.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

  // The window's own system menu (owned by the window). revert resets it.
  CMenu* GetSystemMenu(BOOL revert);

  // Default handling of the message now being handled.
  LRESULT Default();

  // Entry of every message: routing table first, then default handling.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // The command entry point: WM_COMMAND before the ordinary routing.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // Called after the platform window is gone; the default does nothing.
  virtual void PostNcDestroy();

  HWND m_hWnd = 0;

  struct Impl;
  Impl* impl() const { return m_impl.get(); }

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  friend struct CWndAccess;
  std::unique_ptr<Impl> m_impl;
};

template <class T>
MessageMapEntry MessageMapOf<T>::OnContextMenu(void (T::*fn)(CWnd*, CPoint)) {
  return {K::Message, WM_CONTEXTMENU,
          [fn](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
            (Self(t).*fn)(CWnd::FromHandle(static_cast<HWND>(w)), PointFromLParam(l));
            return 0;
          },
          {}};
}

template <class T>
MessageMapEntry MessageMapOf<T>::OnMouseActivate(int (T::*fn)(CWnd*, UINT, UINT)) {
  return {K::Message, WM_MOUSEACTIVATE,
          [fn](CCmdTarget& t, WPARAM w, LPARAM l) -> LRESULT {
            return (Self(t).*fn)(CWnd::FromHandle(static_cast<HWND>(w)), static_cast<UINT>(l & 0xFFFF),
                                 static_cast<UINT>((l >> 16) & 0xFFFF));
          },
          {}};
}

// A top-level frame window. Create adds WS_EX_CLIENTEDGE (frame windows get a
// sunken client edge unless the caller removes it). WS_EX_TOOLWINDOW: no
// taskbar entry. WS_EX_DLGMODALFRAME: a 3-pixel raised frame painted by the
// framework around the client area. The object deletes itself once its window
// is destroyed; closing the application's main window ends the message loop.
class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;
  BOOL Create(const char* className, const char* title, DWORD style, const CRect& rect, CWnd* parent = nullptr,
              const char* menuName = nullptr, DWORD exStyle = 0);
  void PostNcDestroy() override;
};

// A menu: loaded from a resource, built by appending, or a window's system
// menu. Shown with TrackPopupMenu; the choice arrives at the owner as
// WM_COMMAND (or WM_SYSCOMMAND for the system menu shown by the platform).
// Before it is shown, each item's enabling handler in the owner's table runs.
class CMenu {
 public:
  CMenu();
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  BOOL LoadMenu(UINT id);
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();
  CMenu* GetSubMenu(int position) const;
  UINT GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;  // 0 for a separator
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  BOOL RemoveMenu(UINT item, UINT flags);  // MF_BYCOMMAND or MF_BYPOSITION
  UINT CheckMenuItem(UINT item, UINT check);   // returns the previous state, or (UINT)-1
  UINT EnableMenuItem(UINT item, UINT enable);  // returns the previous state, or (UINT)-1
  UINT GetMenuState(UINT item, UINT flags) const;
  CString GetMenuString(UINT item, UINT flags) const;
  // Modal: returns after a choice or dismissal; timers go on meanwhile.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

  struct Impl;
  Impl* impl() const { return m_impl.get(); }
  explicit CMenu(std::shared_ptr<Impl> shared);

 private:
  std::shared_ptr<Impl> m_impl;
  mutable std::vector<std::unique_ptr<CMenu>> m_subMenus;
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Exchanges the text of control `id` with `value` (to the control when not saving).
void DDX_Text(CDataExchange* exchange, int id, CString& value);

// A dialog laid out from a template (dialog units converted with the
// template font's average character size). Create makes it modeless.
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  ~CDialog() override;

  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  int DoModal();

  virtual BOOL OnInitDialog();                       // default: UpdateData(FALSE), TRUE
  virtual void DoDataExchange(CDataExchange* exchange);  // default: nothing
  virtual void OnOK();                               // default: UpdateData(TRUE), EndDialog(IDOK)
  virtual void OnCancel();                           // default: EndDialog(IDCANCEL)
  BOOL UpdateData(BOOL save = TRUE);
  void EndDialog(int result);                        // modal: ends DoModal; modeless: hides
  void SetDlgItemText(int id, const char* text);
  CString GetDlgItemText(int id) const;

 protected:
  UINT m_nTemplateId;
  CWnd* m_pParentWnd;
};

// An owner-drawn push button showing its up bitmap, and its down bitmap
// (clipped to the button) while held. A click sends WM_COMMAND(id) to the parent.
class CBitmapButton : public CWnd {
 public:
  CBitmapButton();
  ~CBitmapButton() override;
  BOOL Create(const char* caption, DWORD style, const CRect& rect, CWnd* parent, UINT id);
  BOOL LoadBitmaps(const char* up, const char* down = nullptr, const char* focus = nullptr,
                   const char* disabled = nullptr);
};

// Cross-window operations by handle; they work on windows of this process
// and of other framework programs of the same user on this desktop. Another
// program's window is posted only the messages of kMessagesBetweenPrograms
// (framework/messages.h); PostMessage refuses any other (FALSE).
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // any thread
BOOL ShowWindow(HWND hwnd, int showCmd);
BOOL SetForegroundWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// A top-level window whose title equals `title` (letter case ignored), of this
// or any other framework program of this user on this desktop; 0 if none.
// className is not used and may be null.
HWND FindWindow(const char* className, const char* title);

// Puts this program's shown top-level windows on screen before returning, for
// a caller about to keep the main thread from its message loop for a while.
// Only the window system's events and paint requests are handled meanwhile,
// until every shown, not minimized top-level window of this process is
// exposed and painted, or maxMs of real time passed; then each is painted
// once more. No other handler of the program runs inside: timer ticks are
// skipped (the timers tick again later), posted messages wait and arrive
// afterwards in their order, user input and the desktop's connections wait
// in the platform, and the desktop's close and activation reports arrive
// afterwards as posted messages. WM_ERASEBKGND and WM_PAINT do run.
// Main thread only; safe to call from inside a handler or nested. TRUE when
// every such window was on screen in time (also when there is none, or the
// platform is not up); FALSE when the time ran out first.
BOOL ShowPendingWindowsNow(int maxMs);
