// Drawing: fonts, bitmaps and the drawing context. A drawing context draws
// into a window's client-area image, which the window shows at once; there is
// no separate paint surface. Main thread only.
#pragma once

#include <memory>

#include "framework/types.h"

class CWnd;

// What GetPixel answers for a point that has no pixel.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

class CFont {
 public:
  CFont();
  ~CFont();
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  // Makes the font. Height and width are in pixels (width 0: the face's own
  // proportions); weight 100..900. The face is matched by fontconfig; an
  // unknown face falls back to a face of the family asked for. Returns false
  // only when a font already exists in this object.
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                  BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                  BYTE quality, BYTE pitchAndFamily, const char* faceName);
  BOOL DeleteObject();
  bool IsCreated() const;

  // The face actually used and its pixel metrics, for tests and layout.
  struct Metrics {
    int height;
    int averageCharWidth;
    int weight;
  };
  Metrics GetMetrics() const;

  struct Impl;
  Impl* impl() const { return m_impl.get(); }

 private:
  std::unique_ptr<Impl> m_impl;
};

class CBitmap {
 public:
  CBitmap();
  ~CBitmap();
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  // Loads a bitmap resource by number or by name; false when there is none.
  BOOL LoadBitmap(UINT id);
  BOOL LoadBitmap(const char* name);
  BOOL DeleteObject();
  bool IsLoaded() const;
  CSize GetSize() const;
  // Pixel of the loaded picture, for tests.
  COLORREF GetPixel(int x, int y) const;

  struct Impl;
  Impl* impl() const { return m_impl.get(); }

 private:
  std::unique_ptr<Impl> m_impl;
};

// A drawing context on a window's client-area image. Every call draws at once;
// the window shows the result without a further request.
class CDC {
 public:
  explicit CDC(CWnd* window);
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // Fills columns rect.left .. rect.right-1, rows rect.top .. rect.bottom-1.
  void FillSolidRect(const CRect& rect, COLORREF colour);
  // A 1-pixel line covering both end points (inclusive).
  void DrawLine(CPoint from, CPoint to, COLORREF colour);
  // Text with its cell's top-left corner at (x, y), in the selected font and
  // text colour; with TRANSPARENT background mode nothing behind it is painted.
  void TextOut(int x, int y, const char* text);
  // Draws the `source` rectangle of the bitmap stretched into `dest` (plain copy).
  void StretchBitmap(const CBitmap& bitmap, const CRect& source, const CRect& dest);

  CFont* SelectObject(CFont* font);  // returns the font selected before (may be null)
  COLORREF SetTextColor(COLORREF colour);
  // Background of text drawn in OPAQUE mode (white until set).
  COLORREF SetBkColor(COLORREF colour);
  int SetBkMode(int mode);
  // A client-area pixel; CLR_INVALID outside the image or without a window.
  COLORREF GetPixel(int x, int y) const;
  CSize GetTextExtent(const char* text) const;

 private:
  CWnd* m_window;
  CFont* m_font = nullptr;
  COLORREF m_textColour = 0;
  COLORREF m_bkColour = 0xFFFFFF;
  int m_bkMode = OPAQUE_MODE;
  static constexpr int OPAQUE_MODE = 2;
};

// The context of a paint request: opens it and ends it (OnPaint).
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
};

// A context for drawing straight onto a window outside a paint request.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window) : CDC(window) {}
};

// Colours, screen and cursor as the desktop reports them (or as a test set
// them through fwtest). Main thread.
COLORREF GetSysColor(int index);
int GetSystemMetrics(int index);  // 0 for an index it does not know
// The primary screen's work area (the screen less panels), screen pixels.
CRect GetWorkArea();
// True when the desktop puts top-level windows where it likes, whatever
// place a window asks for: sway (also through XWayland), and any Wayland
// desktop the program runs on directly. A window's place there is the
// desktop's, not one to remember for another desktop.
BOOL DesktopPlacesWindows();
BOOL GetCursorPos(CPoint* point);
