#pragma once
#include "platform/AccessibilityDisplaySettings.h"

namespace kiv {

// Display settings a test sets directly; all off by default.
class SimulatedAccessibilityDisplaySettings : public AccessibilityDisplaySettings {
 public:
  bool reduceMotion() const override { return reduceMotionOn; }
  bool reduceTransparency() const override { return reduceTransparencyOn; }
  bool increaseContrast() const override { return increaseContrastOn; }

  bool reduceMotionOn = false;
  bool reduceTransparencyOn = false;
  bool increaseContrastOn = false;
};

}  // namespace kiv
