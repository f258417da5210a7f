// Style words and what they mean on Qt (tool window, topmost band, the
// framework's frame), geometry, visibility, titles and the foreground window.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWindow>
#include <algorithm>

#include "desktop.h"
#include "framework/gdi.h"
#include "wnd_impl.h"

namespace {

// Pixels added on each side of the client area. The two add up: a window with both styles has a
// frame of 5 on every side.
constexpr int kDialogFrame = 3;  // WS_EX_DLGMODALFRAME: raised frame
constexpr int kClientEdge = 2;   // WS_EX_CLIENTEDGE: sunken edge

// Right and bottom are summed from the width and height because QRect::right() is one less: left
// 10 and width 100 give 110 here, not 109.
CRect ToCRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

bool ShowsClientImage(const CWnd::Impl& impl) {
  return impl.kind == kfw::WindowKind::Frame || impl.kind == kfw::WindowKind::Child;
}

// Built from the extended style word alone, so the result can be compared as a whole with the
// widget's present flags.
Qt::WindowFlags FrameFlags(const CWnd::Impl& impl) {
  Qt::WindowFlags flags = Qt::FramelessWindowHint;
  flags |= (impl.exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
  if (impl.exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

void ApplyWindowFlags(CWnd::Impl& impl) {
  QWidget* widget = impl.widget;
  const Qt::WindowFlags wanted = FrameFlags(impl);
  const Qt::WindowFlags now = widget->windowFlags();
  // Needed because every style change comes through here, and setWindowFlags hides a visible
  // window even when the flags are equal.
  if (wanted == now) return;
  const bool wasTool = (now & Qt::WindowType_Mask) == Qt::Tool;
  const bool isTool = (wanted & Qt::WindowType_Mask) == Qt::Tool;
  // The exclusive or leaves just the bits that differ, so this holds when the topmost bit is the
  // sole change. A switch between tool and normal window takes the longer way below.
  if ((wanted ^ now) == Qt::WindowStaysOnTopHint && widget->windowHandle()) {
    // Only the band changes: tell the existing platform window, which keeps
    // it on screen (a full flag change would hide it).
    widget->overrideWindowFlags(wanted);
    // overrideWindowFlags changes only what the widget records, so the platform window has to be
    // told separately.
    widget->windowHandle()->setFlags(wanted);
    if (wanted & Qt::WindowStaysOnTopHint) widget->raise();
    return;
  }
  // Read before setWindowFlags, which hides the widget; place and visibility are put back
  // afterwards.
  const bool visible = widget->isVisible();
  const QPoint position = widget->pos();
  widget->setWindowFlags(wanted);
  widget->move(position);
  if (visible) widget->show();
  // A hidden window needs no marking here: ApplyStyles, the caller, marks it right after.
  if (visible && wasTool != isTool) kfw::SetSkipTaskbar(widget, isTool);
}

// The client area keeps its place on the screen's client coordinates when
// the frame changes thickness: children move with it.
void ShiftChildren(QWidget* widget, int delta) {
  if (delta == 0) return;
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Children that are windows themselves have screen positions and stay. With a delta of 2, a
    // child at (10, 10) goes to (12, 12).
    if (child && !child->isWindow()) child->move(child->pos() + QPoint(delta, delta));
  }
}

// A static text shows "&&" as "&" and hides single mnemonic marks.
QString LabelText(const QString& text) {
  // "&Save && E&xit" becomes "Save & Exit"; a single mark at the very end is dropped too.
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      shown += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      shown += u'&';
      // Steps over the second mark of the pair. Otherwise "&&&" would count its middle mark twice
      // and show two.
      ++i;
    }
  }
  return shown;
}

// Sends no message and leaves the style word alone: both callers set WS_VISIBLE themselves.
// SW_HIDE must not come here, as the default case would show the window.
void ShowWidget(CWnd* window, int showCmd) {
  CWnd::Impl& impl = *window->impl();
  QWidget* widget = impl.widget;
  const bool activate = showCmd != SW_SHOWNA && showCmd != SW_SHOWNOACTIVATE && showCmd != SW_SHOWMINIMIZED;
  // Set before the widget is shown, and in both directions, so that an earlier show without
  // activation does not affect this one.
  widget->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  switch (showCmd) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      widget->showMinimized();
      break;
    case SW_SHOWMAXIMIZED:
      widget->showMaximized();
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      widget->showNormal();
      break;
    default:
      widget->show();
      break;
  }
  if (activate && kfw::IsTopLevel(impl) && showCmd != SW_MINIMIZE) {
    widget->raise();
    widget->activateWindow();
  }
}

}  // namespace

namespace kfw {

// Decided by the kind, not by the parent: a dialog with a parent still counts as top-level.
bool IsTopLevel(const CWnd::Impl& impl) { return impl.kind == WindowKind::Frame || impl.kind == WindowKind::Dialog; }

int FrameThickness(const CWnd::Impl& impl) {
  if (!ShowsClientImage(impl)) return 0;
  int thickness = 0;
  if (impl.exStyle & WS_EX_DLGMODALFRAME) thickness += kDialogFrame;
  if (impl.exStyle & WS_EX_CLIENTEDGE) thickness += kClientEdge;
  return thickness;
}

QPoint ClientOrigin(const CWnd::Impl& impl) {
  const int frame = FrameThickness(impl);
  return {frame, frame};
}

QSize ClientSize(const CWnd::Impl& impl) {
  if (!impl.widget) return {0, 0};
  const int frame = FrameThickness(impl);
  const QSize outer = impl.widget->size();
  // The frame is taken off both sides: a width of 100 with a frame of 5 leaves 90. A widget
  // smaller than its frame gives 0, not a negative size.
  return {std::max(0, outer.width() - 2 * frame), std::max(0, outer.height() - 2 * frame)};
}

// Resizes the client image but keeps what was drawn: the overlapping part is copied, and newly
// gained area has the window background colour.
void FitClientImage(CWnd::Impl& impl) {
  const QSize size = ClientSize(impl);
  if (impl.client.size() == size) return;
  QImage image(size, QImage::Format_RGB32);
  image.fill(ToQColor(GetSysColor(COLOR_WINDOW)));
  if (!impl.client.isNull()) {
    for (int y = 0; y < std::min(size.height(), impl.client.height()); ++y) {
      // Format_RGB32 has 4 bytes per pixel, so going from 100 to 80 pixels wide copies 320 bytes
      // per row. Rows are copied singly because their length differs between the images.
      const int bytes = std::min(size.width(), impl.client.width()) * 4;
      std::copy_n(impl.client.constScanLine(y), bytes, image.scanLine(y));
    }
  }
  impl.client = image;
}

void ApplyStyles(CWnd* window) {
  CWnd::Impl& impl = *window->impl();
  if (!impl.widget) return;
  if (impl.kind == WindowKind::Frame) {
    ApplyWindowFlags(impl);
    // A created window exists on the desktop even while hidden, with its
    // title, place and taskbar marking, as programs that look for it expect.
    if (!impl.widget->isVisible()) {
      // Asking for the id makes Qt create the native window without showing it.
      impl.widget->winId();
      SetSkipTaskbar(impl.widget, (impl.exStyle & WS_EX_TOOLWINDOW) != 0);
    }
  }
  impl.widget->setEnabled((impl.style & WS_DISABLED) == 0);
  const int frame = FrameThickness(impl);
  // appliedFrame is the thickness the children are placed for. Only the difference is applied, so
  // going from 3 to 5 moves them by 2, and a repeated call moves nothing.
  if (frame != impl.appliedFrame) {
    ShiftChildren(impl.widget, frame - impl.appliedFrame);
    impl.appliedFrame = frame;
  }
  if (ShowsClientImage(impl)) FitClientImage(impl);
  impl.widget->update();
}

// Without a top-level ancestor the result is the outermost window reached, so callers can't assume
// a frame or dialog. Null gives null.
CWnd* TopLevelOf(CWnd* window) {
  while (window && !IsTopLevel(*window->impl()) && window->impl()->parent) window = window->impl()->parent;
  return window;
}

}  // namespace kfw

// ---- Style words ----

DWORD CWnd::GetStyle() const { return m_impl->style; }
DWORD CWnd::GetExStyle() const { return m_impl->exStyle; }
BOOL CWnd::IsTopMost() const { return (m_impl->exStyle & WS_EX_TOPMOST) ? TRUE : FALSE; }

void CWnd::SetStyle(DWORD style) {
  // Only the word changes: visibility follows ShowWindow, never the word.
  m_impl->style = style;
  kfw::ApplyStyles(this);
}

// FALSE means that nothing changed, not a failure. Removal comes first, so a bit in both masks
// ends up set: 0x5 with 0x1 removed and 0x2 added gives 0x6.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT /*flags*/) {
  const DWORD style = (m_impl->style & ~remove) | add;
  if (style == m_impl->style) return FALSE;
  SetStyle(style);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT /*flags*/) {
  const DWORD exStyle = (m_impl->exStyle & ~remove) | add;
  if (exStyle == m_impl->exStyle) return FALSE;
  m_impl->exStyle = exStyle;
  kfw::ApplyStyles(this);
  return TRUE;
}

// ---- Geometry ----

void CWnd::GetWindowRect(CRect* rect) const {
  if (!rect) return;
  QWidget* widget = m_impl->widget;
  if (!widget) {
    rect->SetRectEmpty();
    return;
  }
  // Both branches give screen coordinates; a child's own position is relative to its parent and
  // has to be mapped.
  if (widget->isWindow()) {
    *rect = ToCRect(widget->frameGeometry());
  } else {
    *rect = ToCRect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
  }
}

void CWnd::GetClientRect(CRect* rect) const {
  if (!rect) return;
  const QSize size = kfw::ClientSize(*m_impl);
  *rect = CRect(0, 0, size.width(), size.height());
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (repaint) Invalidate(TRUE);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  QWidget* widget = m_impl->widget;
  if (!widget) return FALSE;
  if (!(flags & SWP_NOZORDER) && insertAfter) {
    // The special positions are recognised by the address of their marker objects. Topmost changes
    // go through ModifyStyleEx, which keeps the style word and the widget's flags in step.
    if (insertAfter == &wndTopMost) {
      ModifyStyleEx(0, WS_EX_TOPMOST);
    } else if (insertAfter == &wndNoTopMost) {
      ModifyStyleEx(WS_EX_TOPMOST, 0);
    } else if (insertAfter == &wndTop) {
      widget->raise();
    }
  }
  if (!(flags & SWP_NOSIZE)) {
    MINMAXINFO limits{};
    // Preset before the window's handler may change the limits. The minimum starts at 0; if the
    // handler sets 200, a requested width of 150 becomes 200.
    limits.ptMaxTrackSize = {0x7FFF, 0x7FFF};
    SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    cx = std::max(cx, limits.ptMinTrackSize.x);
    cy = std::max(cy, limits.ptMinTrackSize.y);
    // A window of a fixed size (a dialog) keeps a fixed size: the new one.
    if (widget->isWindow() && widget->minimumSize() == widget->maximumSize()) {
      // Must come before resize, which would otherwise be held to the old fixed size.
      widget->setFixedSize(std::max(0, cx), std::max(0, cy));
    }
    widget->resize(std::max(0, cx), std::max(0, cy));
    kfw::FitClientImage(*m_impl);
  }
  if (!(flags & SWP_NOMOVE)) {
    QPoint topLeft(x, y);
    // Callers count from the parent's client area, Qt from the parent's outer corner. In a parent
    // with a frame of 2, (10, 10) becomes (12, 12).
    if (!widget->isWindow() && m_impl->parent) topLeft += kfw::ClientOrigin(*m_impl->parent->impl());
    widget->move(topLeft);
  }
  // Shown or hidden here without WM_SHOWWINDOW, as the desktop does.
  if ((flags & SWP_SHOWWINDOW) && !widget->isVisible()) {
    ShowWidget(this, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    m_impl->style |= WS_VISIBLE;
    Invalidate(TRUE);
  } else if ((flags & SWP_HIDEWINDOW) && widget->isVisible()) {
    widget->hide();
    m_impl->style &= ~WS_VISIBLE;
  }
  return TRUE;
}

// ---- Visibility ----

BOOL CWnd::IsWindowVisible() const {
  // Qt's answer, not the WS_VISIBLE bit: a child of a hidden parent is not visible even with the
  // bit set.
  QWidget* widget = m_impl->widget;
  return (widget && widget->isVisible()) ? TRUE : FALSE;
}

// The result tells whether the window was visible before the call, not whether the call succeeded.
BOOL CWnd::ShowWindow(int showCmd) {
  QWidget* widget = m_impl->widget;
  if (!widget) return FALSE;
  const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
  // Handlers run by SendMessage may destroy this window. The token is copied beforehand and tested
  // first after each message, since no member may be touched once it has expired.
  std::weak_ptr<int> alive = m_impl->alive;
  if (showCmd == SW_HIDE) {
    // Not on screen (its parent is hidden): it stays hidden when the parent
    // is shown.
    if (!wasVisible) {
      widget->hide();
      m_impl->style &= ~WS_VISIBLE;
      return FALSE;
    }
    SendMessage(WM_SHOWWINDOW, FALSE, 0);
    if (alive.expired() || !m_impl->widget) return wasVisible;
    // Read again from m_impl, because the handler may have changed the widget since the local copy
    // was taken.
    m_impl->widget->hide();
    m_impl->style &= ~WS_VISIBLE;
    return wasVisible;
  }
  if ((showCmd == SW_RESTORE || showCmd == SW_SHOWNORMAL) && widget->isMinimized()) {
    // A handler that answers 0 refuses, and the window stays minimized.
    if (!SendMessage(WM_QUERYOPEN, 0, 0)) return wasVisible;
    if (alive.expired() || !m_impl->widget) return wasVisible;
  }
  if (!wasVisible) {
    SendMessage(WM_SHOWWINDOW, TRUE, 0);
    if (alive.expired() || !m_impl->widget) return wasVisible;
  }
  ShowWidget(this, showCmd);
  m_impl->style |= WS_VISIBLE;
  if (!wasVisible) Invalidate(TRUE);
  return wasVisible;
}

// ---- Titles ----

void CWnd::SetWindowText(const char* text) {
  // Stored even without a widget, and with its "&" marks, so GetWindowText gives back the text as
  // it was set. Null counts as empty.
  m_impl->title = text ? text : "";
  QWidget* widget = m_impl->widget;
  if (!widget) return;
  const QString qtext = QString::fromUtf8(m_impl->title.c_str());
  if (kfw::IsTopLevel(*m_impl)) {
    widget->setWindowTitle(qtext);
    if (m_impl->title.empty()) {
      kfw::desktop::UnregisterWindow(m_hWnd);
    } else {
      kfw::desktop::RegisterWindow(m_hWnd, m_impl->title);
    }
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(LabelText(qtext));
    kfw::FitStaticText(*m_impl);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // Button widgets of another kind keep the new text only as the stored title.
    if (m_impl->kind == kfw::WindowKind::Control) button->setText(qtext);
  }
}

CString CWnd::GetWindowText() const { return CString(m_impl->title); }

// ---- Foreground ----

BOOL CWnd::SetForegroundWindow() {
  // Called on a child, this brings forward the window that contains it. TRUE means the request was
  // made; the window system may still decline it.
  CWnd* top = kfw::TopLevelOf(this);
  QWidget* widget = top ? top->impl()->widget : nullptr;
  if (!widget) return FALSE;
  widget->raise();
  widget->activateWindow();
  return TRUE;
}

CWnd* CWnd::GetForegroundWindow() {
  // Null while another program is active. An active Qt window that belongs to no CWnd also ends in
  // nullptr, after the search.
  QWidget* active = QApplication::activeWindow();
  if (!active) return nullptr;
  for (HWND hwnd : kfw::LiveHandles()) {
    CWnd* window = kfw::LocalWindow(hwnd);
    if (window && window->impl()->widget == active) return window;
  }
  return nullptr;
}
