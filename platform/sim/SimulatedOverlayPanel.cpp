#include "platform/sim/SimulatedOverlayPanel.h"

#include <sstream>

namespace kiv {
namespace {

std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string flag(bool value) { return value ? "true" : "false"; }

std::string point(OverlayPoint p) { return number(p.x) + "," + number(p.y); }

}  // namespace

SimulatedOverlayPanel::SimulatedOverlayPanel(const OverlayPanelConfiguration& configuration)
    : ignoresMouse_(configuration.ignoresMouseEvents),
      size_(configuration.contentSize),
      shadow_(configuration.hasShadow) {}

void SimulatedOverlayPanel::record(std::string line) {
  calls.push_back(std::move(line));
  if (onCall) onCall(calls.back());
}

void SimulatedOverlayPanel::orderFront() {
  visible_ = true;
  record("orderFront");
}

void SimulatedOverlayPanel::orderOut() {
  visible_ = false;
  record("orderOut");
}

void SimulatedOverlayPanel::setAlpha(double alpha) {
  alpha_ = alpha;
  record("setAlpha " + number(alpha));
}

void SimulatedOverlayPanel::setIgnoresMouseEvents(bool ignores) {
  ignoresMouse_ = ignores;
  record("setIgnoresMouseEvents " + flag(ignores));
}

void SimulatedOverlayPanel::setContentSize(OverlaySize size) {
  size_ = size;
  record("setContentSize " + number(size.width) + "x" + number(size.height));
}

void SimulatedOverlayPanel::setHasShadow(bool hasShadow) {
  shadow_ = hasShadow;
  record("setHasShadow " + flag(hasShadow));
}

void SimulatedOverlayPanel::invalidateShadow() { record("invalidateShadow"); }

void SimulatedOverlayPanel::setOrigin(OverlayPoint origin) {
  origin_ = origin;
  record("setOrigin " + point(origin));
}

void SimulatedOverlayPanel::animateEntrance(OverlayPoint origin, double alpha, double seconds) {
  origin_ = origin;
  alpha_ = alpha;
  record("animateEntrance " + point(origin) + " alpha " + number(alpha) + " " + number(seconds) + "s");
}

}  // namespace kiv
