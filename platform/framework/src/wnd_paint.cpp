// Paint requests (Invalidate, UpdateWindow, WM_ERASEBKGND then WM_PAINT) and
// the widget's own painting: the framework's frame around the client image.
#include <QPainter>

#include "framework/gdi.h"
#include "wnd_impl.h"

namespace {

// One ring of a 3-D edge: top and left in one colour, bottom and right in
// the other, `inset` pixels in from the widget's outline.
void Ring(QPainter& painter, const QSize& size, int inset, const QColor& topLeft, const QColor& bottomRight) {
  const int right = size.width() - 1 - inset;
  const int bottom = size.height() - 1 - inset;
  // Too small for this ring: a 4 by 4 widget at inset 2 gives right = 1, left of the inset.
  if (right < inset || bottom < inset) return;
  // Top and left stop one pixel short, so the top-right and bottom-left corners take the other
  // colour.
  painter.fillRect(QRect(QPoint(inset, inset), QPoint(right - 1, inset)), topLeft);
  painter.fillRect(QRect(QPoint(inset, inset), QPoint(inset, bottom - 1)), topLeft);
  painter.fillRect(QRect(QPoint(inset, bottom), QPoint(right, bottom)), bottomRight);
  painter.fillRect(QRect(QPoint(right, inset), QPoint(right, bottom)), bottomRight);
}

}  // namespace

namespace kfw {

void RequestPaint(CWnd* window) {
  CWnd::Impl& impl = *window->impl();
  // One queued request per window is enough; its delivery clears paintQueued, and invalidations
  // until then share it.
  if (impl.paintQueued || !window->m_hWnd) return;
  impl.paintQueued = true;
  QueuePaintRequest(window->m_hWnd);
}

void RunPendingPaint(CWnd* window) {
  CWnd::Impl& impl = *window->impl();
  // A hidden window keeps its pending flags, so the paint can still run once it is visible.
  if (!impl.paintPending || !impl.widget || !impl.widget->isVisible()) return;
  std::weak_ptr<int> alive = impl.alive;
  if (impl.erasePending) {
    impl.erasePending = false;
    Dispatch(window, WM_ERASEBKGND, 0, 0);
    // The erase handler may have deleted the window, and impl with it.
    if (alive.expired()) return;
  }
  // Cleared before the dispatch, so an Invalidate made by the paint handler stays pending.
  impl.paintPending = false;
  Dispatch(window, WM_PAINT, 0, 0);
}

void EraseClient(CWnd::Impl& impl) {
  impl.client.fill(ToQColor(GetSysColor(COLOR_WINDOW)));
  if (impl.widget) impl.widget->update();
}

void PaintFrame(QWidget* widget, const CWnd::Impl& impl) {
  QPainter painter(widget);
  const QPalette& palette = widget->palette();
  const QSize size = widget->size();
  int inset = 0;
  // Rings go from the outside in, and their number must match FrameThickness: three here and two
  // below put the image at (5, 5).
  if (impl.exStyle & WS_EX_DLGMODALFRAME) {
    Ring(painter, size, inset++, palette.color(QPalette::Midlight), palette.color(QPalette::Shadow));
    Ring(painter, size, inset++, palette.color(QPalette::Light), palette.color(QPalette::Dark));
    Ring(painter, size, inset++, palette.color(QPalette::Button), palette.color(QPalette::Button));
  }
  if (impl.exStyle & WS_EX_CLIENTEDGE) {
    Ring(painter, size, inset++, palette.color(QPalette::Dark), palette.color(QPalette::Light));
    Ring(painter, size, inset++, palette.color(QPalette::Shadow), palette.color(QPalette::Midlight));
  }
  painter.drawImage(ClientOrigin(impl), impl.client);
}

}  // namespace kfw

void CWnd::Invalidate(BOOL erase) {
  if (!m_hWnd) return;
  m_impl->paintPending = true;
  // Only ever set here: a later Invalidate(FALSE) does not cancel an erase already asked for.
  if (erase) m_impl->erasePending = true;
  kfw::RequestPaint(this);
}

void CWnd::UpdateWindow() { kfw::RunPendingPaint(this); }
