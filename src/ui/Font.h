// Fonts and colours of the toolkit, kept as plain values so that the
// component model compiles without <windows.h>; the Win32 mirror turns them
// into GDI objects.
#pragma once
#include <cstdint>
#include <string>

#include "core/DpiScale.h"

namespace dariza::ui {

// The form is designed for 96 dots per inch (kDesignDpi); components hold
// their figures at that resolution and the window mirror scales them to the
// window's (core/DpiScale).
using dariza::kDesignDpi;

// -MulDiv(points, 96, 72): the character height of a font of that size.
int PointsToHeight(int points);
// The point size a character height stands for at 96 dpi (rounded).
int HeightToPoints(int height);

// A logical font as the system describes one (the fields of LOGFONT that the
// wizard's fonts differ in).
struct Font {
  std::string name = "MS Sans Serif";
  int height = -11;  // negative: character height in pixels
  int weight = 400;  // 700 and above is bold
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 1;  // DEFAULT_CHARSET
  int pitchAndFamily = 0;
  int quality = 0;

  void SetSize(int points) { height = PointsToHeight(points); }
  int Size() const { return HeightToPoints(height); }
  bool Bold() const { return weight >= 700; }
  void SetBold(bool bold) { weight = bold ? 700 : 400; }

  bool operator==(const Font& o) const;
  bool operator!=(const Font& o) const { return !(*this == o); }
};

// Colours: 0x00BBGGRR, or a system colour index marked by the high bit.
using Color = uint32_t;
constexpr Color kSystemColor = 0x80000000u;
constexpr Color SystemColor(int index) { return kSystemColor | static_cast<Color>(index); }
constexpr Color kWhite = 0x00FFFFFFu;
constexpr Color kBtnFace = SystemColor(15);    // COLOR_BTNFACE
constexpr Color kWindow = SystemColor(5);      // COLOR_WINDOW
constexpr Color kWindowText = SystemColor(8);  // COLOR_WINDOWTEXT

}  // namespace dariza::ui
