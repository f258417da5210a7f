// Inside the framework: what a font and a bitmap hold on the Qt side.
#pragma once

#include <QFont>
#include <QImage>

#include "framework/gdi.h"

struct CFont::Impl {
  QFont font;
  int weight;
};

struct CBitmap::Impl {
  QImage image;  // ARGB32
};
