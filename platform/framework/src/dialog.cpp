// Dialogs from templates: a QDialog with a child widget per control, laid
// out in dialog units of the template's font (a static text widens to show
// its text on its line); OK and Cancel routing, data exchange, modeless
// Create and modal DoModal.
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "framework/resources.h"
#include "platform.h"
#include "wnd_impl.h"

namespace {

// Escape, Enter without a default button, and the desktop's close request
// reach the dialog as commands, so that OnOK and OnCancel decide.
class DialogWidget : public QDialog {
 public:
  // Set only after the window has its handle. Commands find the dialog through this handle, not a
  // pointer, so one that arrives when no such window exists is dropped.
  void SetOwner(HWND hwnd) { m_owner = hwnd; }
  void accept() override { Command(IDOK); }
  void reject() override { Command(IDCANCEL); }

 private:
  void Command(UINT id) const {
    if (CWnd* window = kfw::LocalWindow(m_owner)) kfw::Dispatch(window, WM_COMMAND, id, 0);
  }
  HWND m_owner = 0;
};

// Dialog units: a quarter of the average character width across, an eighth
// of the character height down.
struct BaseUnits {
  int cx;
  int cy;
};

// Both alphabets are 52 letters, so letters / 26 is twice the average width, and (n + 1) / 2
// halves it rounding up. With 390 pixels: 390 / 26 = 15, (15 + 1) / 2 = 8.
BaseUnits UnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters / 26 + 1) / 2, metrics.height()};
}

// Multiplies before dividing so that only the final fraction is lost: with units of 7 by 16, a
// width of 50 gives 350 / 4 = 87 pixels and a height of 14 gives 28.
QRect ToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
  return {x * units.cx / 4, y * units.cy / 8, cx * units.cx / 4, cy * units.cy / 8};
}

// QRect::right() is left + width - 1, while CRect's right and bottom lie one past the last pixel,
// hence the sums.
CRect ToCRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QWidget* MakeControl(const DialogControlResource& control, QWidget* dialog) {
  if (control.kind == DialogControlKind::Meter) {
    auto* meter = new QProgressBar(dialog);
    meter->setRange(0, 100);
    meter->setValue(0);
    meter->setTextVisible(false);
    return meter;
  }
  if (control.kind == DialogControlKind::StaticLeft) {
    auto* label = new QLabel(dialog);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
  }
  auto* button = new QPushButton(dialog);
  // Qt makes buttons in a QDialog auto-default, which would let Enter press whichever has the
  // focus; with this off, Enter goes to the template's default button.
  button->setAutoDefault(false);
  button->setDefault(control.kind == DialogControlKind::DefPushButton);
  return button;
}

void AddControls(CDialog* dialog, const DialogResource& resource, const BaseUnits& units) {
  QWidget* dialogWidget = dialog->impl()->widget;
  for (const DialogControlResource& control : resource.controls) {
    QWidget* widget = MakeControl(control, dialogWidget);
    auto window = std::make_unique<CWnd>();
    const CRect rect = ToCRect(ToPixels(units, control.x, control.y, control.cx, control.cy));
    if (!kfw::CreatePlatformWindow(window.get(), widget,
                                   {kfw::WindowKind::Control, 0, control.text, WS_CHILD | WS_VISIBLE, rect, dialog,
                                    control.id})) {
      continue;
    }
    // Kept before the label is widened: FitStaticText starts from this rectangle each time, so
    // repeated calls do not build on an earlier result.
    window->impl()->templateRect = widget->geometry();
    kfw::FitStaticText(*window->impl());
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      QObject::connect(button, &QPushButton::clicked, button,
                       [dialogHwnd = dialog->m_hWnd, id = control.id, buttonHwnd = window->m_hWnd] {
                         // The lambda holds handles and looks the dialog up at click time, so it
                         // keeps no pointer to a CWnd that may be gone. The control id goes in the
                         // low 16 bits, the notification code above them.
                         if (CWnd* target = kfw::LocalWindow(dialogHwnd)) {
                           kfw::Dispatch(target, WM_COMMAND, id | (BN_CLICKED << 16), buttonHwnd);
                         }
                       });
    }
    dialog->impl()->controls.push_back(std::move(window));
  }
}

// Where the template puts the dialog: relative to the parent's client area,
// or to the screen without a parent.
QPoint OriginFor(CWnd* parent) {
  // A parent object that has no window yet counts as no parent.
  if (!parent || !parent->m_hWnd) return {0, 0};
  CRect rect;
  parent->GetWindowRect(&rect);
  return QPoint(rect.left, rect.top) + kfw::ClientOrigin(*parent->impl());
}

BOOL BuildDialog(CDialog* dialog, UINT templateId, CWnd* parent, bool modal) {
  kfw::EnsurePlatform();
  const DialogResource* resource = FindDialogResource(templateId);
  // A dialog object carries one window at a time; building again while it has a handle fails.
  if (dialog->m_hWnd || !resource) return FALSE;

  auto* widget = new DialogWidget;
  QFont font;
  if (resource->fontFace && *resource->fontFace) font.setFamily(QString::fromUtf8(resource->fontFace));
  if (resource->fontPointSize > 0) font.setPointSize(resource->fontPointSize);
  widget->setFont(font);
  const BaseUnits units = UnitsOf(font);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (resource->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  widget->setWindowFlags(flags);
  const QRect area = ToPixels(units, resource->x, resource->y, resource->cx, resource->cy);
  widget->setFixedSize(area.size());
  if (modal) widget->setWindowModality(Qt::ApplicationModal);

  const CRect rect = ToCRect(area.translated(OriginFor(parent)));
  // WS_VISIBLE is held back so that OnInitDialog can fill the controls before the dialog appears.
  if (!kfw::CreatePlatformWindow(dialog, widget,
                                 {kfw::WindowKind::Dialog, 0, resource->caption, resource->style & ~WS_VISIBLE, rect,
                                  parent, 0})) {
    return FALSE;
  }
  widget->SetOwner(dialog->m_hWnd);
  AddControls(dialog, *resource, units);
  // Must precede OnInitDialog: an EndDialog called from there has to record a result, not merely
  // hide the window.
  dialog->impl()->modal = modal;

  std::weak_ptr<int> alive = dialog->impl()->alive;
  dialog->OnInitDialog();
  // OnInitDialog may delete the dialog object or destroy its window. The weak pointer is tested
  // first, because m_hWnd can only be read while the object lives.
  if (alive.expired() || !dialog->m_hWnd) return FALSE;
  if (modal || (resource->style & WS_VISIBLE)) dialog->ShowWindow(SW_SHOW);
  return TRUE;
}

}  // namespace

namespace kfw {

void FitStaticText(CWnd::Impl& impl) {
  auto* label = qobject_cast<QLabel*>(impl.widget.data());
  QWidget* dialog = label ? label->parentWidget() : nullptr;
  const QRect place = impl.templateRect;
  if (!dialog || place.isEmpty()) return;
  int room = dialog->width() - place.left();
  for (QObject* object : dialog->children()) {
    auto* sibling = qobject_cast<QWidget*>(object);
    if (!sibling || sibling == label || sibling->isWindow()) continue;
    const QRect other = sibling->geometry();
    // Two widgets share a line when their vertical spans overlap by at least one pixel.
    const bool sameLine = other.top() <= place.bottom() && other.bottom() >= place.top();
    if (sameLine && other.left() > place.right()) room = std::min(room, other.left() - place.left());
  }
  const int needed = label->fontMetrics().size(Qt::TextSingleLine, label->text()).width();
  // Never narrower than the template. For a label at 10, 40 wide, with a neighbour at 120, room is
  // 110: text needing 90 gets 90, text needing 150 gets 110 and wraps.
  label->resize(std::max(place.width(), std::min(needed, room)), place.height());
}

}  // namespace kfw

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nTemplateId(templateId), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nTemplateId = templateId;
  m_pParentWnd = parent;
  return BuildDialog(this, templateId, parent, false);
}

int CDialog::DoModal() {
  if (!BuildDialog(this, m_nTemplateId, m_pParentWnd, true)) return -1;
  std::weak_ptr<int> alive = impl()->alive;
  // If OnInitDialog already ended the dialog, the loop is skipped; nothing would be left to quit
  // it.
  if (!impl()->modalResult && m_hWnd) {
    QEventLoop loop;
    impl()->modalLoop = &loop;
    loop.exec();
    // The object was deleted while the loop ran, so no member may be touched from here, not even
    // modalLoop.
    if (alive.expired()) return IDCANCEL;
    impl()->modalLoop = nullptr;
  }
  // Read before the window is destroyed; a loop that ended without EndDialog counts as Cancel.
  // Clearing the state afterwards lets the same object run again.
  const int result = impl()->modalResult.value_or(IDCANCEL);
  impl()->modal = false;
  impl()->modalResult.reset();
  DestroyWindow();
  return result;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*exchange*/) {}

void CDialog::OnOK() {
  // Copies the controls into the members while the controls still exist; DoModal destroys the
  // window before its caller sees the result.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// TRUE moves control text into the members, FALSE the other way; the override of DoDataExchange
// names the pairs.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange exchange(this, save);
  DoDataExchange(&exchange);
  return TRUE;
}

// A modal dialog only records its result and stops the loop, leaving the destruction to DoModal. A
// modeless one is hidden and keeps its window, so its texts can still be read.
void CDialog::EndDialog(int result) {
  if (impl()->modal) {
    impl()->modalResult = result;
    if (impl()->modalLoop) impl()->modalLoop->quit();
    return;
  }
  ShowWindow(SW_HIDE);
}

void CDialog::SetDlgItemText(int id, const char* text) {
  if (CWnd* control = GetDlgItem(id)) control->SetWindowText(text);
}

CString CDialog::GetDlgItemText(int id) const {
  CWnd* control = GetDlgItem(id);
  return control ? control->GetWindowText() : CString();
}

// The bar is drawn by a style sheet, which every widget style honours, with
// a frame so that a white or yellow fill shows on a light background.
void CWnd::SetMeter(int percent, COLORREF colour) {
  auto* meter = qobject_cast<QProgressBar*>(m_impl->widget.data());
  if (!meter) return;
  // QProgressBar ignores values outside its range, so without the clamp 130 would leave the old
  // reading instead of showing 100.
  meter->setValue(std::clamp(percent, 0, 100));
  const QColor fill(GetRValue(colour), GetGValue(colour), GetBValue(colour));
  meter->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                                      "QProgressBar::chunk { background-color: %1; }")
                           .arg(fill.name()));
}

void DDX_Text(CDataExchange* exchange, int id, CString& value) {
  if (!exchange || !exchange->m_pDlgWnd) return;
  CWnd* control = exchange->m_pDlgWnd->GetDlgItem(id);
  // With no such control, value keeps what it had.
  if (!control) return;
  if (exchange->m_bSaveAndValidate) {
    value = control->GetWindowText();
  } else {
    control->SetWindowText(value);
  }
}
