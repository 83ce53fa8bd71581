#pragma once
// The overlay panel's outline as path commands: a rounded pill when floating, or a band that
// hangs from the notch and flares through curved shoulders into the pill below it. The view
// turns the commands into one path that both clips the drawing and decides which clicks land.
// Coordinates have y growing downwards (minY is the top edge).
#include <variant>
#include <vector>

namespace kiv {

struct ChromePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const ChromePoint&, const ChromePoint&) = default;
};

struct ChromeRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const ChromeRect&, const ChromeRect&) = default;
};

struct ChromeMoveTo {
  ChromePoint to;
  friend bool operator==(const ChromeMoveTo&, const ChromeMoveTo&) = default;
};
struct ChromeLineTo {
  ChromePoint to;
  friend bool operator==(const ChromeLineTo&, const ChromeLineTo&) = default;
};
struct ChromeQuadTo {
  ChromePoint control;
  ChromePoint to;
  friend bool operator==(const ChromeQuadTo&, const ChromeQuadTo&) = default;
};
struct ChromeCubicTo {
  ChromePoint control1;
  ChromePoint control2;
  ChromePoint to;
  friend bool operator==(const ChromeCubicTo&, const ChromeCubicTo&) = default;
};
// A rounded rectangle as one command: the floating pill.
struct ChromeRoundedRect {
  ChromeRect rect;
  double radius = 0;
  friend bool operator==(const ChromeRoundedRect&, const ChromeRoundedRect&) = default;
};
struct ChromeClose {
  friend bool operator==(const ChromeClose&, const ChromeClose&) = default;
};

using ChromePathCommand =
    std::variant<ChromeMoveTo, ChromeLineTo, ChromeQuadTo, ChromeCubicTo, ChromeRoundedRect, ChromeClose>;

struct VoiceOverlayChromeShape {
  double cornerRadius = 0;
  bool isNotchAttached = false;
  double notchBridgeWidth = 0;
  double notchTopExtensionHeight = 0;
  double insetAmount = 0;

  // A copy inset by a further `amount` on every side; nothing else changes.
  VoiceOverlayChromeShape inset(double amount) const;
  std::vector<ChromePathCommand> path(const ChromeRect& rect) const;

  friend bool operator==(const VoiceOverlayChromeShape&, const VoiceOverlayChromeShape&) = default;
};

}  // namespace kiv
