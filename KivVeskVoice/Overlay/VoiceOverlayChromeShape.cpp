#include "KivVeskVoice/Overlay/VoiceOverlayChromeShape.h"

#include <algorithm>

namespace kiv {

VoiceOverlayChromeShape VoiceOverlayChromeShape::inset(double amount) const {
  VoiceOverlayChromeShape copy = *this;
  copy.insetAmount += amount;
  return copy;
}

std::vector<ChromePathCommand> VoiceOverlayChromeShape::path(const ChromeRect& rect) const {
  const double i = insetAmount;
  const ChromeRect r{rect.x + i, rect.y + i, std::max(rect.width - 2 * i, 0.0), std::max(rect.height - 2 * i, 0.0)};
  const double minX = r.x, maxX = r.x + r.width, minY = r.y, maxY = r.y + r.height;
  const double midX = r.x + r.width / 2;
  if (!isNotchAttached) return {ChromeRoundedRect{r, std::max(cornerRadius - i, 0.0)}, ChromeClose{}};

  const double bridge = std::clamp((notchBridgeWidth > 0 ? notchBridgeWidth : r.width) - 2 * i, 0.0, r.width);
  const double left = midX - bridge / 2;
  const double right = midX + bridge / 2;
  const double b = std::min({r.height, r.width * 0.5, std::max(cornerRadius - i, 0.0)});
  const double s = std::min(minY + std::max(notchTopExtensionHeight - i, 0.0), maxY - b);
  const double room = maxY - b - s;
  const double f = room < 0 ? 0 : std::min(room, 6.0);
  const double e = s + f;
  const double t = std::max(2 - i, 0.0);

  std::vector<ChromePathCommand> commands;
  commands.push_back(ChromeMoveTo{{left + t, minY}});
  commands.push_back(ChromeLineTo{{right - t, minY}});
  commands.push_back(ChromeQuadTo{{right, minY}, {right, minY + t}});
  commands.push_back(ChromeLineTo{{right, s}});
  if (right < maxX) commands.push_back(ChromeCubicTo{{right, s + 0.42 * f}, {maxX, e - 0.42 * f}, {maxX, e}});
  commands.push_back(ChromeLineTo{{maxX, maxY - b}});
  commands.push_back(ChromeQuadTo{{maxX, maxY}, {maxX - b, maxY}});
  commands.push_back(ChromeLineTo{{minX + b, maxY}});
  commands.push_back(ChromeQuadTo{{minX, maxY}, {minX, maxY - b}});
  commands.push_back(ChromeLineTo{{minX, e}});
  if (minX < left) commands.push_back(ChromeCubicTo{{minX, e - 0.42 * f}, {left, s + 0.42 * f}, {left, s}});
  commands.push_back(ChromeLineTo{{left, minY + t}});
  commands.push_back(ChromeQuadTo{{left, minY}, {left + t, minY}});
  commands.push_back(ChromeClose{});
  return commands;
}

}  // namespace kiv
