// The status window's painting: the layout numbers, the caption buttons, the
// caption strip with its title, the sunken text panel, the fixed frame lines,
// the status text and the animated status picture. Everything but the
// buttons' faces is drawn here, in client pixels. A screen reader is told the
// buttons' names and, at each paint, the status text drawn. Main thread.
#include "ui/status_window_paint.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "app/monitor_wnd.h"
#include "status/status_flags.h"
#include "status/status_record.h"

int g_nPictureFrame = 0;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr COLORREF kDarkGrey = RGB(128, 128, 128);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Fixed pixel positions of the texts, not derived from the layout.
constexpr CPoint kTitleAt{5, 2};
constexpr int kTextLeft = 50;
constexpr int kSingleLineTop = 26;
constexpr int kFirstLineTop = 19;
constexpr int kSecondLineTop = 30;

// The status pictures' own size; the top-left 32 x 32 is stretched.
constexpr int kPictureSize = 32;
constexpr UINT kQuietPicture = 31;

// The series of the status picture, by the status flags: the LAST row that
// applies wins, so Attention beats Warning, which beats every activity, and
// the new-fax picture shows only when idle and nothing else is set.
struct PictureRule {
  bool (*applies)(const StatusFlags&);
  UINT base;
};
constexpr PictureRule kPictureRules[] = {
    {[](const StatusFlags& f) { return f.bIdle && f.bNewFax; }, 213},
    {[](const StatusFlags& f) { return f.bIdle && !f.bNewFax; }, kQuietPicture},
    {[](const StatusFlags& f) { return f.bDownloading || f.bPhoning; }, kQuietPicture},
    {[](const StatusFlags& f) { return f.Scanning(); }, 41},
    {[](const StatusFlags& f) { return f.Printing(); }, 51},
    {[](const StatusFlags& f) { return f.bSending; }, 61},
    {[](const StatusFlags& f) { return f.bReceiving; }, 71},
    {[](const StatusFlags& f) { return f.bWarning; }, 11},
    {[](const StatusFlags& f) { return f.bAttention; }, 21},
};

// The series last chosen. While a new job's monitor is being started the
// record selects no series for a moment; the picture then goes on with the
// series it showed (as the tray icon keeps its picture and the status lines
// keep their texts), rather than flashing the quiet picture. Before any
// series was chosen that is the quiet picture.
UINT s_nLastPictureBase = kQuietPicture;

UINT ChoosePictureBase(const StatusFlags& flags) {
  UINT base = 0;
  for (const PictureRule& rule : kPictureRules) {
    if (rule.applies(flags)) base = rule.base;
  }
  return base;
}

// Drawing spans are inclusive at both ends.
void HorizontalLine(CDC& dc, int row, int firstColumn, int lastColumn, COLORREF colour) {
  dc.DrawLine(CPoint(firstColumn, row), CPoint(lastColumn, row), colour);
}
void VerticalLine(CDC& dc, int column, int firstRow, int lastRow, COLORREF colour) {
  dc.DrawLine(CPoint(column, firstRow), CPoint(column, lastRow), colour);
}
void FillSpan(CDC& dc, int firstColumn, int lastColumn, int firstRow, int lastRow, COLORREF colour) {
  dc.FillSolidRect(CRect(firstColumn, firstRow, lastColumn + 1, lastRow + 1), colour);
}

bool AnyComponentIs(COLORREF colour, int value) {
  return GetRValue(colour) == value || GetGValue(colour) == value || GetBValue(colour) == value;
}

// The server's name as the caption shows it: up to its first dot, in capitals.
std::string ShortServerName(const char* name, std::size_t size) {
  std::string shortName(name, strnlen(name, size));
  shortName.resize(std::min(shortName.size(), shortName.find('.')));
  for (char& c : shortName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return shortName;
}

// The caption buttons from the right: manager, minimise, close.
struct CaptionButton {
  CBitmapButton CMonitorWnd::*button;
  UINT id;
  int slotFromRight;  // 3: leftmost
  const char* up;
  const char* down;
  UINT nameId;  // what a screen reader calls it: what it does
};
constexpr CaptionButton kCaptionButtons[] = {
    {&CMonitorWnd::m_btnManager, IDC_BTN_MANAGER, 3, "MANUP", "MANDOWN", IDS_BTN_MANAGER_NAME},
    {&CMonitorWnd::m_btnMinimize, IDC_BTN_MINIMIZE, 2, "MINUP", "MINDOWN", IDS_BTN_MINIMIZE_NAME},
    {&CMonitorWnd::m_btnClose, IDC_BTN_CLOSE, 1, "CLOSEUP", "CLOSEDOWN", IDS_BTN_CLOSE_NAME},
};

// The status as a screen reader reads it: the lines just drawn, one per line.
CString ShownStatusText(bool oneLine, const CString& line1, const CString& line2) {
  CString shown = line1;
  if (!oneLine && !line2.IsEmpty()) {
    shown += "\n";
    shown += line2;
  }
  return shown;
}

}  // namespace

void CMonitorWnd::ComputeLayout() {
  GetClientRect(&m_rcClient);
  m_nBodyLeft = m_rcClient.left;
  m_nBodyTop = static_cast<int>(m_rcClient.Height() / 3.2) + m_rcClient.top;
  m_nBodyHeight = m_rcClient.Height() - m_nBodyTop;
  m_nButtonWidth = 13;
  m_nButtonHeight = 11;
  m_nButtonGap = 1;
  m_nButtonTop = 4;
  m_nRightMargin = 1;
  m_nButtonsRight = m_rcClient.right - m_nRightMargin;
}

void CMonitorWnd::CreateButtons() {
  const int w = m_nButtonWidth;
  const int g = m_nButtonGap;
  const int top = m_nButtonTop - 2;
  for (const CaptionButton& caption : kCaptionButtons) {
    const int left = m_nButtonsRight - caption.slotFromRight * w - (caption.slotFromRight - 1) * g;
    CBitmapButton& button = this->*caption.button;
    button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(left, top, left + w, top + m_nButtonHeight), this,
                  caption.id);
    button.LoadBitmaps(caption.up, caption.down);
    CString name;
    name.LoadString(caption.nameId);
    button.SetAccessibleName(name);
  }
}

void CMonitorWnd::OnPaint() {
  CPaintDC dc(this);
  m_crWindow = GetSysColor(COLOR_WINDOW);
  m_crWindowText = GetSysColor(COLOR_WINDOWTEXT);
  DrawCaptionStrip(m_bAppActive);
  DrawTextPanel();
  DrawFrameLines();

  StatusFlags flags;
  CString line1;
  CString line2;
  {
    std::lock_guard lock(g_statusLock);
    flags = CopyStatusFlags();
    line1 = g_strStatusLine1;
    line2 = g_strStatusLine2;
  }
  CFont* previous = dc.SelectObject(&m_fontStatus);
  dc.SetTextColor(m_crWindowText);
  dc.SetBkMode(TRANSPARENT);
  // One centred line in the quiet states, unless the fax-failed notice is held.
  const bool oneLine =
      m_nFaxFailedTimer == 0 && (flags.bInitializing || flags.bIdle || flags.bPrinting3 || flags.bDownloading);
  if (oneLine) {
    dc.TextOut(kTextLeft, kSingleLineTop, line1);
  } else {
    dc.TextOut(kTextLeft, kFirstLineTop, line1);
    dc.TextOut(kTextLeft, kSecondLineTop, line2);
  }
  dc.SelectObject(previous);
  SetAccessibleDescription(ShownStatusText(oneLine, line1, line2));
}

void CMonitorWnd::DrawCaptionStrip(BOOL active) {
  CClientDC dc(this);
  m_crCaption = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  m_crCaptionText = GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);

  // Rows 1 - 12 from column 1 to R - 1, except the button faces (rows 2 - 12).
  const int R = m_nButtonsRight;
  const int w = m_nButtonWidth;
  const int g = m_nButtonGap;
  const int stripTop = m_nButtonTop - 3;
  const int buttonTop = m_nButtonTop - 2;
  const int buttonBottom = m_nButtonTop + m_nButtonHeight - 3;
  const int firstButton = R - 3 * w - 2 * g;
  FillSpan(dc, 1, firstButton - 1, stripTop, buttonBottom, m_crCaption);
  FillSpan(dc, firstButton, R - 1, stripTop, stripTop, m_crCaption);
  FillSpan(dc, R - 2 * w - 2 * g, R - 2 * w - 2 * g, buttonTop, buttonBottom, m_crCaption);
  FillSpan(dc, R - w - g, R - w - g, buttonTop, buttonBottom, m_crCaption);

  CString title;
  title.LoadString(IDS_MONITOR_TITLE);
  if (m_bLoggedIn && m_nServerMode != 0) {
    title += " - ";
    title += ShortServerName(m_szServerName, sizeof m_szServerName).c_str();
  }
  CFont* previous = dc.SelectObject(&m_fontCaption);
  dc.SetTextColor(m_crCaptionText);
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(kTitleAt.x, kTitleAt.y, title);
  dc.SelectObject(previous);
}

// A 2-pixel sunken frame around the text, its colours chosen so that they
// stay visible against the window colour.
void CMonitorWnd::DrawTextPanel() {
  CClientDC dc(this);
  const COLORREF highlight = AnyComponentIs(m_crWindow, 255) ? kLightGrey : kWhite;
  const COLORREF shadow = AnyComponentIs(m_crWindow, 128) ? kLightGrey : kDarkGrey;
  const int W = m_rcClient.Width();
  const int H = m_rcClient.Height();
  const int BT = m_nBodyTop;
  const int x0 = m_nBodyHeight + 2;

  HorizontalLine(dc, H - 3, x0 + 1, W - 2, highlight);
  HorizontalLine(dc, H - 2, x0 + 1, W - 2, highlight);
  VerticalLine(dc, W - 3, BT + 1, H - 2, highlight);
  VerticalLine(dc, W - 2, BT + 1, H - 2, highlight);
  // The shadow is drawn last so that it wins where it crosses the highlight.
  HorizontalLine(dc, BT, x0, W - 2, shadow);
  HorizontalLine(dc, BT + 1, x0, W - 3, shadow);
  VerticalLine(dc, x0, BT, H - 2, shadow);
  VerticalLine(dc, x0 + 1, BT, H - 3, shadow);
}

// The edges of the caption buttons, the separator under the caption strip,
// the margin around the picture and the outermost ring of the client area.
void CMonitorWnd::DrawFrameLines() {
  CClientDC dc(this);
  const int R = m_nButtonsRight;
  const int w = m_nButtonWidth;
  const int g = m_nButtonGap;
  const int t = m_nButtonTop;
  const int h = m_nButtonHeight;
  const int W = m_rcClient.Width();
  const int H = m_rcClient.Height();
  const int BT = m_nBodyTop;
  const int BH = m_nBodyHeight;

  HorizontalLine(dc, t - 2, R - 3 * w - 2 * g, R - 2 * w - 3 * g - 1, kWhite);
  HorizontalLine(dc, t - 2, R - 2 * w - g, R - w - 2 * g - 1, kWhite);
  HorizontalLine(dc, t - 2, R - w, R - g - 1, kWhite);
  VerticalLine(dc, R - 2, t - 1, t + h - 4, kDarkGrey);
  VerticalLine(dc, R - 1, t - 2, t + h - 3, kBlack);
  HorizontalLine(dc, t + h - 3, R - w, R - 1, kBlack);

  const COLORREF window = m_crWindow;
  HorizontalLine(dc, BT - 1, 1, W - 1, window);
  HorizontalLine(dc, BT, 1, BH + 1, window);
  HorizontalLine(dc, H - 3, 1, BH + 1, window);
  HorizontalLine(dc, H - 2, 1, BH + 1, window);
  VerticalLine(dc, 1, BT, H - 2, window);
  VerticalLine(dc, 0, 0, H - 1, window);
  HorizontalLine(dc, 0, 0, W - 1, window);
  VerticalLine(dc, W - 1, 0, H - 1, window);
  HorizontalLine(dc, H - 1, 0, W - 1, window);
}

// A picture that cannot be loaded is skipped silently; the next tick tries
// the next number.
void CMonitorWnd::DrawStatusPicture(int frameCount) { DrawStatusPicture(frameCount, ReadStatusFlags()); }

void CMonitorWnd::DrawStatusPicture(int frameCount, const StatusFlags& flags) {
  if (g_nPictureFrame >= frameCount) g_nPictureFrame = 0;
  if (const UINT base = ChoosePictureBase(flags); base != 0) s_nLastPictureBase = base;

  CBitmap picture;
  if (picture.LoadBitmap(s_nLastPictureBase + static_cast<UINT>(g_nPictureFrame))) {
    CClientDC dc(this);
    const CPoint at(m_nBodyLeft + 2, m_nBodyTop + 1);
    dc.StretchBitmap(picture, CRect(0, 0, kPictureSize, kPictureSize),
                     CRect(at.x, at.y, at.x + m_nBodyHeight - 2, at.y + m_nBodyHeight - 3));
  }
  ++g_nPictureFrame;
}
