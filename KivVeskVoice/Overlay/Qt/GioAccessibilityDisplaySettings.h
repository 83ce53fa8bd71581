#pragma once
// The desktop's display accessibility settings as GNOME keeps them, read through GIO each
// time they are asked for: animations turned off mean Reduce Motion, high contrast means
// Increase Contrast. Reduce Transparency has no counterpart and is always off. A schema or key
// that is not installed reads as off (creating settings for a missing schema would abort).
#include "platform/AccessibilityDisplaySettings.h"

#include <string>

namespace kiv {

class GioAccessibilityDisplaySettings final : public AccessibilityDisplaySettings {
 public:
  struct Keys {
    std::string interfaceSchema = "org.gnome.desktop.interface";
    std::string animationsKey = "enable-animations";
    std::string contrastSchema = "org.gnome.desktop.a11y.interface";
    std::string contrastKey = "high-contrast";
  };

  GioAccessibilityDisplaySettings() = default;
  explicit GioAccessibilityDisplaySettings(Keys keys) : keys_(std::move(keys)) {}

  bool reduceMotion() const override;
  bool reduceTransparency() const override { return false; }
  bool increaseContrast() const override;

 private:
  Keys keys_;
};

}  // namespace kiv
