#pragma once
// The user's display accessibility settings, read when they matter.
namespace kiv {

class AccessibilityDisplaySettings {
 public:
  virtual ~AccessibilityDisplaySettings() = default;
  virtual bool reduceMotion() const = 0;
  virtual bool reduceTransparency() const = 0;
  virtual bool increaseContrast() const = 0;
};

}  // namespace kiv
