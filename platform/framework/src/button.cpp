// The owner-drawn bitmap button: shows its up picture, its down picture
// while held (clipped to the button), and sends WM_COMMAND(id) to its parent
// when clicked.
#include <QAbstractButton>
#include <QPainter>

#include "gdi_impl.h"
#include "platform.h"
#include "wnd_impl.h"

namespace {

class BitmapButtonWidget : public QAbstractButton {
 public:
  explicit BitmapButtonWidget(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }
  void SetFaces(const QImage& up, const QImage& down) {
    m_up = up;
    m_down = down;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // Without a down picture, the up picture stays while the button is held.
    const QImage& face = isDown() && !m_down.isNull() ? m_down : m_up;
    painter.drawImage(QPoint(0, 0), face);
  }

 private:
  QImage m_up;
  QImage m_down;
};

// A null name and a failed load both give a null image, which callers treat as no picture.
QImage FaceNamed(const char* name) {
  if (!name) return {};
  CBitmap bitmap;
  if (!bitmap.LoadBitmap(name)) return {};
  return bitmap.impl()->image;
}

// Does nothing while there is no button widget, so LoadBitmaps may run before or after Create: the
// images wait in Impl, and Create applies them.
void ApplyFaces(CWnd::Impl& impl) {
  if (auto* widget = dynamic_cast<BitmapButtonWidget*>(impl.widget.data())) {
    widget->SetFaces(impl.buttonUp, impl.buttonDown);
  }
}

}  // namespace

CBitmapButton::CBitmapButton() = default;
CBitmapButton::~CBitmapButton() = default;

BOOL CBitmapButton::Create(const char* caption, DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  kfw::EnsurePlatform();
  // Refuses a second Create on a live button, and a parent that has no widget yet.
  if (m_hWnd || !parent || !parent->impl()->widget) return FALSE;
  auto* widget = new BitmapButtonWidget(parent->impl()->widget);
  if (!kfw::CreatePlatformWindow(this, widget,
                                 {kfw::WindowKind::Button, 0, caption, style | WS_CHILD, rect, parent, id})) {
    return FALSE;
  }
  // The click handler keeps the handle, not the object, and looks the button up at each click.
  // With the widget as context, the connection ends when the widget does.
  QObject::connect(widget, &QAbstractButton::clicked, widget, [hwnd = m_hWnd] {
    CWnd* button = kfw::LocalWindow(hwnd);
    CWnd* target = button ? button->GetParent() : nullptr;
    if (target && target->m_hWnd) {
      // The low word carries the control id, the high word the notification code.
      kfw::Dispatch(target, WM_COMMAND, button->GetDlgCtrlID() | (BN_CLICKED << 16), hwnd);
    }
  });
  ApplyFaces(*impl());
  return TRUE;
}

BOOL CBitmapButton::LoadBitmaps(const char* up, const char* down, const char* /*focus*/, const char* /*disabled*/) {
  kfw::EnsurePlatform();
  impl()->buttonUp = FaceNamed(up);
  impl()->buttonDown = FaceNamed(down);
  ApplyFaces(*impl());
  // Only the up picture decides the result; a down picture that fails to load still returns TRUE.
  return impl()->buttonUp.isNull() ? FALSE : TRUE;
}
