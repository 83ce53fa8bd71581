#pragma once
#include "platform/ScreenInfo.h"

#include <utility>

namespace kiv {

// A main screen a test sets (or removes); each change emits screensChanged.
class SimulatedScreenInfo : public ScreenInfo {
 public:
  explicit SimulatedScreenInfo(std::optional<ScreenGeometry> screen = std::nullopt) : screen_(std::move(screen)) {}

  void setMainScreen(std::optional<ScreenGeometry> screen) {
    screen_ = std::move(screen);
    screensChanged.emit();
  }
  std::optional<ScreenGeometry> mainScreen() const override { return screen_; }

 private:
  std::optional<ScreenGeometry> screen_;
};

}  // namespace kiv
