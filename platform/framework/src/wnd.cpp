// Message routing (CCmdTarget, message maps), the table of window handles,
// and the life of a window: creation, dispatch, timers, destruction.
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <mutex>

#include "desktop.h"
#include "framework/app.h"
#include "platform.h"
#include "wnd_impl.h"

// ---- Routing tables ----

const MessageMapEntry* MessageMap::Find(MessageMapEntry::Kind kind, UINT id) const {
  // Goes from the class's own map to its bases, so a derived entry hides a base entry of the same
  // kind and id. Within one map the first listed wins.
  for (const MessageMap* map = this; map; map = map->m_base) {
    for (const MessageMapEntry& entry : map->m_entries) {
      if (entry.kind == kind && entry.id == id) return &entry;
    }
  }
  return nullptr;
}

// The root of the chain: its null base ends the walk in MessageMap::Find.
const MessageMap& CCmdTarget::ClassMessageMap() {
  static const MessageMap map(nullptr, {});
  return map;
}

// With an update object this asks the command's state, without one it runs the command. The result
// says whether an entry was found; what the command handler returns is dropped.
BOOL CCmdTarget::OnCmdMsg(UINT id, CCmdUI* update) {
  const MessageMap& map = GetMessageMap();
  if (update) {
    const MessageMapEntry* entry = map.Find(MessageMapEntry::Kind::UpdateCommand, id);
    if (!entry) return FALSE;
    entry->update(*this, *update);
    return TRUE;
  }
  const MessageMapEntry* entry = map.Find(MessageMapEntry::Kind::Command, id);
  if (!entry) return FALSE;
  entry->handler(*this, 0, 0);
  return TRUE;
}

// ---- Window handles ----

namespace {

struct HandleTable {
  std::mutex mutex;  // other threads read it (PostMessage); only the main thread writes
  std::map<HWND, CWnd*> windows;
  HWND next = 1;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

}  // namespace

namespace kfw {

HWND AllocateHandle(CWnd* window) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  // After the counter wraps, low numbers may still belong to living windows: emplace then fails
  // and the next number is tried. The counter is moved past 0 before it is used again, since 0
  // stands for no window.
  for (;;) {
    const HWND hwnd = table.next++;
    if (table.next == 0 || desktop::IsForeignHandle(table.next)) table.next = 1;
    if (table.windows.emplace(hwnd, window).second) return hwnd;
  }
}

void ReleaseHandle(HWND hwnd) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  table.windows.erase(hwnd);
}

CWnd* LocalWindow(HWND hwnd) {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.windows.find(hwnd);
  return it == table.windows.end() ? nullptr : it->second;
}

bool IsLiveLocalHandle(HWND hwnd) { return LocalWindow(hwnd) != nullptr; }

// Returns a copy, in ascending order, so callers can destroy windows while going through it. The
// lock is free again by then; LocalWindow takes the same non-recursive mutex and would deadlock
// under it.
std::vector<HWND> LiveHandles() {
  HandleTable& table = Handles();
  std::lock_guard lock(table.mutex);
  std::vector<HWND> handles;
  handles.reserve(table.windows.size());
  for (const auto& entry : table.windows) handles.push_back(entry.first);
  return handles;
}

// Keeps the message on the window's stack while it is handled, so that Default() can find it;
// nested dispatches stack up. If a handler deletes the window, the stack went with it and must not
// be popped.
LRESULT Dispatch(CWnd* window, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd::Impl* impl = window->impl();
  std::weak_ptr<int> alive = impl->alive;
  impl->messages.push_back({msg, wParam, lParam});
  const LRESULT result = window->WindowProc(msg, wParam, lParam);
  if (!alive.expired()) impl->messages.pop_back();
  return result;
}

}  // namespace kfw

// ---- Creation and destruction ----

namespace {

// Finds child windows and owned top-level windows alike, since both name the owner as parent.
std::vector<CWnd*> WindowsOwnedBy(const CWnd* owner) {
  std::vector<CWnd*> owned;
  for (HWND hwnd : kfw::LiveHandles()) {
    CWnd* window = kfw::LocalWindow(hwnd);
    if (window && window->impl()->parent == owner) owned.push_back(window);
  }
  return owned;
}

void PlaceWidget(CWnd::Impl& impl, const CRect& rect) {
  QPoint topLeft(rect.left, rect.top);
  // A child's rectangle is relative to its parent's client area, but Qt places it relative to the
  // parent widget. With a client origin of (4, 24), a left top of (10, 10) becomes (14, 34).
  if (!kfw::IsTopLevel(impl) && impl.parent) topLeft += kfw::ClientOrigin(*impl.parent->impl());
  impl.widget->resize(std::max(0, rect.Width()), std::max(0, rect.Height()));
  impl.widget->move(topLeft);
}

// Frees what the platform holds for the window; no messages.
void TearDown(CWnd* window) {
  CWnd::Impl& impl = *window->impl();
  impl.timers.clear();
  // Needs the handle, so it comes before the handle is released and zeroed.
  if (kfw::IsTopLevel(impl)) kfw::desktop::UnregisterWindow(window->m_hWnd);
  kfw::ReleaseHandle(window->m_hWnd);
  window->m_hWnd = 0;
  if (impl.host) {
    // Detached first, because deleteLater leaves the host in place until the event loop runs
    // again, and events may reach it before that.
    impl.host->Detach();
    impl.host->deleteLater();
    impl.host = nullptr;
  }
  // Without a display nothing is hidden any more: the program ends at once.
  if (QWidget* widget = impl.widget; widget != nullptr && !kfw::desktop::DisplayLost()) {
    if (impl.dragging) widget->releaseMouse();
    widget->hide();
    // Deleted later because the teardown may be running inside one of this widget's own events.
    widget->deleteLater();
  }
  impl.widget = nullptr;
  if (impl.modalLoop) impl.modalLoop->quit();
  // The list is emptied before the first reject, since closing a box may run code that changes it.
  // Boxes already deleted show as null and are skipped.
  for (const QPointer<QDialog>& box : std::exchange(impl.openBoxes, {})) {
    if (box) box->reject();
  }
  impl.dragging = false;
  impl.paintPending = impl.erasePending = false;
}

}  // namespace

namespace kfw {

BOOL CreatePlatformWindow(CWnd* window, QWidget* widget, const CreateArgs& args) {
  CWnd::Impl& impl = *window->impl();
  impl.kind = args.kind;
  impl.widget = widget;
  // WS_VISIBLE is left out until ShowWindow below really shows the window, after WM_CREATE has
  // succeeded.
  impl.style = args.style & ~WS_VISIBLE;
  impl.exStyle = args.exStyle;
  impl.parent = args.parent;
  impl.id = args.id;
  impl.title = args.title ? args.title : "";
  impl.host = new WindowHost(window);
  widget->installEventFilter(impl.host);
  // The handle exists before WM_CREATE goes out, so the handler can already set timers, create
  // children and post to itself.
  window->m_hWnd = AllocateHandle(window);

  PlaceWidget(impl, args.rect);
  ApplyStyles(window);
  const std::string title = impl.title;
  window->SetWindowText(title.c_str());
  EraseClient(impl);

  std::weak_ptr<int> alive = impl.alive;
  // A handler refuses the window by returning -1. It may also have destroyed the window or deleted
  // the object itself, which is why alive and the handle are checked before going on.
  if (Dispatch(window, WM_CREATE, 0, 0) == -1) {
    if (!alive.expired()) window->DestroyWindow();
    return FALSE;
  }
  if (alive.expired() || !window->m_hWnd) return FALSE;
  if (args.style & WS_VISIBLE) window->ShowWindow(SW_SHOW);
  return TRUE;
}

// The silent counterpart of DestroyWindow: owned windows go first, recursively, but no WM_DESTROY
// or WM_NCDESTROY is sent and PostNcDestroy isn't called.
void DropPlatformWindow(CWnd* window) {
  for (CWnd* owned : WindowsOwnedBy(window)) DropPlatformWindow(owned);
  TearDown(window);
}

void DestroyAllWindows() {
  std::vector<HWND> handles = LiveHandles();
  // Higher handles first, so usually the newest windows go before the older ones. Each handle is
  // looked up again because dropping one window also drops those it owns.
  std::reverse(handles.begin(), handles.end());
  for (HWND hwnd : handles) {
    if (CWnd* window = LocalWindow(hwnd)) DropPlatformWindow(window);
  }
}

}  // namespace kfw

const CWnd CWnd::wndTop;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

CWnd::Impl::Impl() = default;
CWnd::Impl::~Impl() = default;

CWnd::CWnd() : m_impl(std::make_unique<Impl>()) {}

// By now the derived parts of the object are destroyed, so a message sent from here could no
// longer reach a derived class's handlers.
CWnd::~CWnd() {
  // The object goes first: its window goes with it, without messages.
  if (m_hWnd) kfw::DropPlatformWindow(this);
}

CWnd* CWnd::FromHandle(HWND hwnd) { return kfw::LocalWindow(hwnd); }

BOOL CWnd::CreateEx(DWORD exStyle, const char* title, DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  // Comes before any QWidget is made, as Qt needs its application object first.
  kfw::EnsurePlatform();
  if (m_hWnd) return FALSE;
  const bool child = (style & WS_CHILD) != 0;
  if (child && (!parent || !parent->impl()->widget)) return FALSE;
  // A top-level window gets no Qt parent, even when it has an owner; the owner is kept in
  // impl.parent, and teardown goes by that.
  QWidget* widget = child ? new QWidget(parent->impl()->widget) : new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  if (!child) kfw::PresentAsWindow(widget);
  const kfw::WindowKind kind = child ? kfw::WindowKind::Child : kfw::WindowKind::Frame;
  return kfw::CreatePlatformWindow(this, widget, {kind, exStyle, title, style, rect, parent, id});
}

BOOL CWnd::DestroyWindow() {
  // The flag stops a second DestroyWindow made from a handler while the first is still under way.
  if (!m_hWnd || m_impl->destroying) return FALSE;
  m_impl->destroying = true;
  std::weak_ptr<int> alive = m_impl->alive;
  kfw::Dispatch(this, WM_DESTROY, 0, 0);
  // A handler may delete the object; from then on no member may be touched, and the window counts
  // as destroyed.
  if (alive.expired()) return TRUE;
  // Child windows and owned windows go before their parent, as on the desktop.
  for (CWnd* owned : WindowsOwnedBy(this)) owned->DestroyWindow();
  m_impl->controls.clear();
  kfw::Dispatch(this, WM_NCDESTROY, 0, 0);
  if (alive.expired()) return TRUE;
  TearDown(this);
  // Cleared so that the same object can be given a new window and destroyed again.
  m_impl->destroying = false;
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    kfw::EndMessageLoop();
  }
  // Must stay the last use of the object: CFrameWnd's override deletes it.
  PostNcDestroy();
  return TRUE;
}

void CWnd::PostNcDestroy() {}

// ---- Dispatch ----

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd) return 0;
  return kfw::Dispatch(this, msg, wParam, lParam);
}

// A command goes to OnCommand first; if nobody takes it there, it is treated like other messages:
// a message map entry, then the default handling.
LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && OnCommand(wParam, lParam)) return 0;
  if (const MessageMapEntry* entry = GetMessageMap().Find(MessageMapEntry::Kind::Message, msg)) {
    return entry->handler(*this, wParam, lParam);
  }
  return DefWindowProc(msg, wParam, lParam);
}

// The command id is the low word alone: a wParam of 0x00010064 runs command 100.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/) { return OnCmdMsg(LOWORD(wParam), nullptr); }

LRESULT CWnd::Default() {
  if (m_impl->messages.empty()) return 0;
  // Copied, since the default handling may dispatch further messages and change the stack.
  const kfw::CurrentMessage current = m_impl->messages.back();
  return DefWindowProc(current.msg, current.wParam, current.lParam);
}

// ---- Timers ----

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void* /*reserved*/) {
  if (!m_hWnd || id == 0 || !m_impl->host) return 0;
  // Setting an id that is already running restarts it with the new interval. The cap keeps a large
  // unsigned time from turning negative as an int: 0xFFFFFFFF would become -1.
  m_impl->timers[id].start(static_cast<int>(std::min<UINT>(elapseMs, 0x7FFFFFFF)), m_impl->host);
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  auto it = m_impl->timers.find(id);
  if (it == m_impl->timers.end()) return FALSE;
  m_impl->timers.erase(it);
  return TRUE;
}

// ---- Relations ----

UINT CWnd::GetDlgCtrlID() const { return m_impl->id; }

CWnd* CWnd::GetParent() const { return m_impl->parent; }

CWnd* CWnd::GetDlgItem(int id) const {
  for (CWnd* child : WindowsOwnedBy(this)) {
    // Owned top-level windows are passed over even if their id matches. Where children share an
    // id, the one with the lowest handle is found.
    if (!kfw::IsTopLevel(*child->impl()) && child->impl()->id == static_cast<UINT>(id)) return child;
  }
  return nullptr;
}

// ---- Frame windows ----

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::Create(const char* /*className*/, const char* title, DWORD style, const CRect& rect, CWnd* parent,
                       const char* /*menuName*/, DWORD exStyle) {
  // The client edge is added whatever the caller asks for; the class and menu names have no
  // effect.
  return CreateEx(exStyle | WS_EX_CLIENTEDGE, title, style, rect, parent, 0);
}

// A frame window must therefore be made with new, and pointers to it are dead once DestroyWindow
// returns. Deleting it directly is no double delete, since the destructor's path doesn't come
// here.
void CFrameWnd::PostNcDestroy() { delete this; }
