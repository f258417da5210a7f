// Drawing: fonts (QFont through fontconfig), bitmaps from XPM resources, the
// drawing context on a window's client image, and the desktop's colours,
// screen size, work area and cursor position.
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gdi_impl.h"
#include "framework/resources.h"
#include "platform.h"
#include "wnd_impl.h"

namespace kfw {

// Drawing goes straight into the client image that a window keeps, through a QPainter or pixel by
// pixel, and then asks the widget to repaint from it. Fonts and bitmaps hold their Qt object
// behind m_impl, which is null until creation or loading succeeds and again after DeleteObject.
// The questions about colours, screen size, work area and cursor look at the test hooks first and
// turn to Qt only when those hold no answer.
QColor ToQColor(COLORREF colour) { return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)); }

COLORREF FromQColor(const QColor& colour) { return RGB(colour.red(), colour.green(), colour.blue()); }

}  // namespace kfw

namespace {

// The high four bits carry the family and the low four the pitch, so 0x12 is masked to 0x10 and
// gives Serif.
QFont::StyleHint StyleHintOf(BYTE pitchAndFamily) {
  switch (pitchAndFamily & 0xF0) {
    case 0x10:
      return QFont::Serif;
    case FF_SWISS:
      return QFont::SansSerif;
    case 0x30:
      return QFont::TypeWriter;
    case 0x40:
      return QFont::Cursive;
    case 0x50:
      return QFont::Decorative;
    default:
      return QFont::AnyStyle;
  }
}

QString TextOf(const char* text) { return QString::fromUtf8(text ? text : ""); }

}  // namespace

// ---- Fonts ----

CFont::CFont() = default;
CFont::~CFont() = default;

BOOL CFont::CreateFont(int height, int width, int /*escapement*/, int /*orientation*/, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE /*charSet*/, BYTE /*outPrecision*/,
                       BYTE /*clipPrecision*/, BYTE /*quality*/, BYTE pitchAndFamily, const char* faceName) {
  // A font that exists is left as it is; DeleteObject has to come before a second creation.
  if (m_impl) return FALSE;
  kfw::EnsurePlatform();
  QFont font;
  if (faceName && *faceName) font.setFamily(QString::fromUtf8(faceName));
  font.setStyleHint(StyleHintOf(pitchAndFamily));
  // The sign is dropped, so -12 and 12 both give 12 pixels; 0 keeps Qt's default size.
  if (height != 0) font.setPixelSize(std::abs(height));
  // A weight of 0 or less becomes the normal one and 1200 is cut to 1000, which keeps the cast
  // below within Qt's range.
  const int fontWeight = weight <= 0 ? FW_NORMAL : std::clamp(weight, 1, 1000);
  font.setWeight(static_cast<QFont::Weight>(fontWeight));
  font.setItalic(italic != 0);
  font.setUnderline(underline != 0);
  font.setStrikeOut(strikeOut != 0);
  if (width > 0) {
    // The width asked for is an average character width: stretch the face
    // from its own average to that.
    const qreal natural = QFontMetricsF(font).averageCharWidth();
    if (natural > 0) {
      // Stretch is a percentage: 9 asked for over a natural 6 gives 150. The face is measured
      // after the other settings, since size, weight and slant change its average.
      font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * width / natural)), 1, 4000));
    }
  }
  m_impl = std::make_unique<Impl>(Impl{font, fontWeight});
  return TRUE;
}

BOOL CFont::DeleteObject() {
  if (!m_impl) return FALSE;
  m_impl.reset();
  return TRUE;
}

bool CFont::IsCreated() const { return m_impl != nullptr; }

// The weight is the one worked out at creation, while height and width are measured from the font
// Qt finds for the request.
CFont::Metrics CFont::GetMetrics() const {
  if (!m_impl) return {0, 0, 0};
  const QFontMetrics metrics(m_impl->font);
  return {metrics.height(), metrics.averageCharWidth(), m_impl->weight};
}

// ---- Bitmaps ----

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

namespace {

QImage ImageOf(const BitmapResource* resource) {
  if (!resource || !resource->xpm) return {};
  return QImage(resource->xpm).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

BOOL CBitmap::LoadBitmap(UINT id) {
  QImage image = ImageOf(FindBitmapResource(id));
  // A failed load returns before m_impl is touched, so a bitmap loaded earlier stays in place.
  if (image.isNull()) return FALSE;
  m_impl = std::make_unique<Impl>(Impl{image});
  return TRUE;
}

BOOL CBitmap::LoadBitmap(const char* name) {
  QImage image = ImageOf(name ? FindBitmapResource(name) : nullptr);
  if (image.isNull()) return FALSE;
  m_impl = std::make_unique<Impl>(Impl{image});
  return TRUE;
}

BOOL CBitmap::DeleteObject() {
  if (!m_impl) return FALSE;
  m_impl.reset();
  return TRUE;
}

bool CBitmap::IsLoaded() const { return m_impl != nullptr; }

CSize CBitmap::GetSize() const {
  if (!m_impl) return {};
  return {m_impl->image.width(), m_impl->image.height()};
}

// Alpha is dropped on the way to COLORREF, so a transparent pixel gives the colour stored beneath
// its transparency.
COLORREF CBitmap::GetPixel(int x, int y) const {
  if (!m_impl || !m_impl->image.valid(x, y)) return CLR_INVALID;
  return kfw::FromQColor(m_impl->image.pixelColor(x, y));
}

// ---- Drawing context ----

namespace {

// Null means there is nothing to draw on: no window, no handle, or a client image without a size.
// The drawing methods then do nothing.
QImage* TargetOf(CWnd* window) {
  if (!window || !window->m_hWnd) return nullptr;
  QImage* image = &window->impl()->client;
  return image->isNull() ? nullptr : image;
}

// update() only queues a repaint, so Qt can merge a run of drawing calls into one. Without a
// widget the image alone changes.
void Show(CWnd* window) {
  if (QWidget* widget = window->impl()->widget) widget->update();
}

QFont FontOf(const CFont* font) {
  if (font && font->impl()) return font->impl()->font;
  return QGuiApplication::font();
}

}  // namespace

CDC::CDC(CWnd* window) : m_window(window) {}
CDC::~CDC() = default;

void CDC::FillSolidRect(const CRect& rect, COLORREF colour) {
  QImage* image = TargetOf(m_window);
  if (!image || rect.IsRectEmpty()) return;
  QPainter painter(image);
  painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), kfw::ToQColor(colour));
  Show(m_window);
}

void CDC::DrawLine(CPoint from, CPoint to, COLORREF colour) {
  QImage* image = TargetOf(m_window);
  if (!image) return;
  const QRgb rgb = kfw::ToQColor(colour).rgb();
  // Every pixel from one end to the other, both included.
  const int dx = std::abs(to.x - from.x);
  const int dy = -std::abs(to.y - from.y);
  const int stepX = from.x < to.x ? 1 : -1;
  const int stepY = from.y < to.y ? 1 : -1;
  // Holds the distance from the ideal line, scaled to whole numbers. From (0,0) to (3,1) it starts
  // at 3 - 1 = 2; doubled, 4 allows a step in x only, then 2 allows both, then 6 x only, which
  // sets (0,0), (1,0), (2,1) and (3,1).
  int error = dx + dy;
  CPoint at = from;
  for (;;) {
    // Points outside the image are skipped one at a time while the walk goes on, so a line that
    // starts outside still shows its inner part.
    if (image->valid(at.x, at.y)) image->setPixel(at.x, at.y, rgb);
    if (at == to) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      at.x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      at.y += stepY;
    }
  }
  Show(m_window);
}

void CDC::TextOut(int x, int y, const char* text) {
  QImage* image = TargetOf(m_window);
  if (!image) return;
  const QString qtext = TextOf(text);
  QPainter painter(image);
  painter.setFont(FontOf(m_font));
  const QFontMetrics metrics = painter.fontMetrics();
  // The background has to be filled before the text is drawn, or it would cover it.
  if (m_bkMode == OPAQUE) {
    painter.fillRect(QRect(x, y, metrics.horizontalAdvance(qtext), metrics.height()), kfw::ToQColor(m_bkColour));
  }
  painter.setPen(kfw::ToQColor(m_textColour));
  // Qt places text by its baseline but y is the top of the cell: y 10 with an ascent of 12 puts
  // the baseline at 22.
  painter.drawText(QPoint(x, y + metrics.ascent()), qtext);
  Show(m_window);
}

void CDC::StretchBitmap(const CBitmap& bitmap, const CRect& source, const CRect& dest) {
  QImage* image = TargetOf(m_window);
  if (!image || !bitmap.impl() || dest.IsRectEmpty() || source.IsRectEmpty()) return;
  QPainter painter(image);
  painter.drawImage(QRect(dest.left, dest.top, dest.Width(), dest.Height()), bitmap.impl()->image,
                    QRect(source.left, source.top, source.Width(), source.Height()));
  Show(m_window);
}

// Only the pointer is kept, so the font must outlive its use here. Null, or a font emptied by
// DeleteObject, draws with the application's font.
CFont* CDC::SelectObject(CFont* font) {
  CFont* previous = m_font;
  m_font = font;
  return previous;
}

COLORREF CDC::SetTextColor(COLORREF colour) {
  const COLORREF previous = m_textColour;
  m_textColour = colour;
  return previous;
}

COLORREF CDC::SetBkColor(COLORREF colour) {
  const COLORREF previous = m_bkColour;
  m_bkColour = colour;
  return previous;
}

int CDC::SetBkMode(int mode) {
  const int previous = m_bkMode;
  m_bkMode = mode;
  return previous;
}

COLORREF CDC::GetPixel(int x, int y) const {
  QImage* image = TargetOf(m_window);
  if (!image || !image->valid(x, y)) return CLR_INVALID;
  return kfw::FromQColor(image->pixelColor(x, y));
}

// Needs no window. It measures with the same font choice as TextOut, so the result matches the box
// filled there in OPAQUE mode.
CSize CDC::GetTextExtent(const char* text) const {
  kfw::EnsurePlatform();
  const QFontMetrics metrics(FontOf(m_font));
  return {metrics.horizontalAdvance(TextOf(text)), metrics.height()};
}

CPaintDC::CPaintDC(CWnd* window) : CDC(window) {
  if (!window || !window->m_hWnd) return;
  CWnd::Impl& impl = *window->impl();
  impl.paintPending = false;
  if (impl.erasePending) {
    // Cleared before the message goes out: a handler that makes its own CPaintDC on this window
    // would otherwise send it again, without end.
    impl.erasePending = false;
    window->SendMessage(WM_ERASEBKGND, 0, 0);
  }
}

CPaintDC::~CPaintDC() = default;

// ---- Desktop metrics ----

namespace {

// Besides the role it sets the group, because the inactive caption colours are looked up among the
// palette's inactive ones. An index not listed gets the window background.
QPalette::ColorRole RoleOf(int index, QPalette::ColorGroup* group) {
  *group = QPalette::Active;
  switch (index) {
    case COLOR_WINDOW:
      return QPalette::Base;
    case COLOR_WINDOWTEXT:
      return QPalette::Text;
    case COLOR_BTNFACE:
      return QPalette::Button;
    case COLOR_ACTIVECAPTION:
      return QPalette::Highlight;
    case COLOR_CAPTIONTEXT:
      return QPalette::HighlightedText;
    case COLOR_INACTIVECAPTION:
      *group = QPalette::Inactive;
      return QPalette::Mid;
    case COLOR_INACTIVECAPTIONTEXT:
      *group = QPalette::Inactive;
      return QPalette::Text;
    default:
      return QPalette::Window;
  }
}

QScreen* PrimaryScreen() {
  kfw::EnsurePlatform();
  return QGuiApplication::primaryScreen();
}

}  // namespace

COLORREF GetSysColor(int index) {
  const auto& overrides = kfw::Hooks().sysColours;
  if (auto it = overrides.find(index); it != overrides.end()) return it->second;
  kfw::EnsurePlatform();
  QPalette::ColorGroup group;
  const QPalette::ColorRole role = RoleOf(index, &group);
  return kfw::FromQColor(QGuiApplication::palette().color(group, role));
}

int GetSystemMetrics(int index) {
  const auto& screen = kfw::Hooks().screen;
  if (index == SM_CXSCREEN || index == SM_CYSCREEN) {
    if (screen) return index == SM_CXSCREEN ? screen->cx : screen->cy;
    QScreen* primary = PrimaryScreen();
    if (!primary) return 0;
    return index == SM_CXSCREEN ? primary->geometry().width() : primary->geometry().height();
  }
  return 0;
}

CRect GetWorkArea() {
  if (const auto& area = kfw::Hooks().workArea) return *area;
  QScreen* primary = PrimaryScreen();
  if (!primary) return {};
  const QRect r = primary->availableGeometry();
  // QRect::right() is left + width - 1, while CRect's right and bottom lie just past the area.
  // Left 0 and width 1920 therefore give 1920, not 1919.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

BOOL GetCursorPos(CPoint* point) {
  if (!point) return FALSE;
  if (const auto& cursor = kfw::Hooks().cursor) {
    *point = *cursor;
    return TRUE;
  }
  kfw::EnsurePlatform();
  const QPoint at = QCursor::pos();
  *point = {at.x(), at.y()};
  return TRUE;
}
