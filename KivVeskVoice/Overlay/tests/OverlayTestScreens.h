#pragma once
// Screens the overlay tests place the panel on, in screen points (bottom-left origin, y up).
#include "platform/ScreenInfo.h"

namespace kiv::test {

// A screen without a notch and with a 25-point menu bar.
inline ScreenGeometry plainScreen(double x = 0, double width = 1440, double height = 900) {
  ScreenGeometry s;
  s.frame = {x, 0, width, height};
  s.visibleFrame = {x, 0, width, height - 25};
  return s;
}

// A 1512 × 982 screen whose menu-bar areas leave a notch `gap` points wide centred at `center`,
// with the given top inset.
inline ScreenGeometry notchedScreen(double inset = 38, double gap = 200, double center = 756) {
  ScreenGeometry s;
  s.frame = {0, 0, 1512, 982};
  s.visibleFrame = {0, 0, 1512, 944};
  s.topInset = inset;
  s.auxiliaryTopLeftArea = ScreenRect{0, 944, center - gap / 2, 38};
  s.auxiliaryTopRightArea = ScreenRect{center + gap / 2, 944, 1512 - center - gap / 2, 38};
  return s;
}

}  // namespace kiv::test
