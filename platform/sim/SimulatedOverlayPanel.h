#pragma once
// A panel that only keeps its properties and records every change made to it, in order, as
// short lines such as "setContentSize 224x58" or "setOrigin 100,200". Reads are not recorded.
// An entrance animation completes at once.
#include "platform/OverlayPanel.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class SimulatedOverlayPanel : public OverlayPanel {
 public:
  explicit SimulatedOverlayPanel(const OverlayPanelConfiguration& configuration);

  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override { return visible_; }
  double alpha() const override { return alpha_; }
  void setAlpha(double alpha) override;
  bool ignoresMouseEvents() const override { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores) override;
  OverlaySize contentSize() const override { return size_; }
  void setContentSize(OverlaySize size) override;
  bool hasShadow() const override { return shadow_; }
  void setHasShadow(bool hasShadow) override;
  void invalidateShadow() override;
  OverlayPoint origin() const override { return origin_; }
  void setOrigin(OverlayPoint origin) override;
  void animateEntrance(OverlayPoint origin, double alpha, double seconds) override;

  // Every change so far; a test may clear it between steps.
  std::vector<std::string> calls;
  // Hears each recorded line as it is made, to interleave it with other simulations.
  std::function<void(const std::string&)> onCall;

 private:
  void record(std::string line);

  bool visible_ = false;
  double alpha_ = 1;
  bool ignoresMouse_;
  OverlaySize size_;
  bool shadow_;
  OverlayPoint origin_;
};

}  // namespace kiv
