// Resources: the string table, menus, dialog templates, bitmaps and icons a
// program registers once at start (before InitInstance), then loads by
// number or by name. The tables are plain data owned by the program and must
// outlive every use (static storage).
#pragma once

#include <cstddef>
#include <span>

#include "framework/types.h"

struct StringResource {
  UINT id;
  const char* text;
};

// One item of a menu; a pop-up item has `children` and no id.
struct MenuItemResource {
  UINT id;        // command id; 0 for a separator or a pop-up
  const char* text;
  UINT flags;     // MF_SEPARATOR, MF_POPUP, MF_CHECKED, MF_GRAYED
  std::span<const MenuItemResource> children;
};

struct MenuResource {
  UINT id;
  std::span<const MenuItemResource> items;  // top-level items (usually one pop-up)
};

// Meter: a horizontal bar filled to a share in a colour (CWnd::SetMeter),
// read by a screen reader as a progress bar with its value.
enum class DialogControlKind { PushButton, DefPushButton, StaticLeft, Meter };

// Positions and sizes are in dialog units of the template's font.
struct DialogControlResource {
  DialogControlKind kind;
  UINT id;
  const char* text;
  int x, y, cx, cy;
};

struct DialogResource {
  UINT id;
  const char* caption;
  const char* fontFace;
  int fontPointSize;
  int x, y, cx, cy;
  DWORD style;  // WS_POPUP | WS_VISIBLE | WS_CAPTION ...; without WS_SYSMENU there is no close box
  std::span<const DialogControlResource> controls;
};

// A picture in XPM form (reviewable text). Bitmaps are found by id or by name
// (name may be null); icons carry up to two sizes of the same picture.
struct BitmapResource {
  UINT id;
  const char* name;
  const char* const* xpm;
};

struct IconResource {
  UINT id;
  const char* const* xpm32;  // 32 x 32
  const char* const* xpm16;  // 16 x 16, may be null (then scaled from xpm32)
};

struct ResourceTable {
  std::span<const StringResource> strings;
  std::span<const MenuResource> menus;
  std::span<const DialogResource> dialogs;
  std::span<const BitmapResource> bitmaps;
  std::span<const IconResource> icons;
};

// Adds a table to the program's resources. Main thread, before the resources
// are used; later tables win for ids present in more than one.
void RegisterResources(const ResourceTable& table);

// Copies string `id` into `buffer` (bounded, always NUL-ended when size > 0).
// Returns the number of characters copied, 0 when there is no such string.
int LoadStringResource(UINT id, char* buffer, int size);

// Looks up resources; null when absent.
const char* FindStringResource(UINT id);
const MenuResource* FindMenuResource(UINT id);
const DialogResource* FindDialogResource(UINT id);
const BitmapResource* FindBitmapResource(UINT id);
const BitmapResource* FindBitmapResource(const char* name);
const IconResource* FindIconResource(UINT id);
