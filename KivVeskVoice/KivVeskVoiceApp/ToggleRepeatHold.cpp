#include "KivVeskVoice/KivVeskVoiceApp/ToggleRepeatHold.h"

#include <algorithm>

namespace kiv {

namespace {

std::uint64_t nanoseconds(std::chrono::milliseconds value) {
  return value.count() <= 0 ? 0 : static_cast<std::uint64_t>(value.count()) * 1'000'000ULL;
}

}  // namespace

std::uint64_t ToggleRepeatTiming::firstRepeatBy() const {
  return 2 * nanoseconds(delay) + nanoseconds(std::chrono::milliseconds(1000));
}

std::uint64_t ToggleRepeatTiming::heldGap() const {
  return nanoseconds(std::chrono::milliseconds(400)) + 2 * nanoseconds(interval);
}

std::uint64_t ToggleRepeatHold::deadline(const Press& press) const {
  return press.repeated ? press.last + timing_.heldGap() : press.origin + timing_.firstRepeatBy();
}

ToggleRepeatHold::Verdict ToggleRepeatHold::onToggle(VoiceInteractionMode mode, std::uint64_t issuedAt, std::uint64_t arrivedAt) {
  Press& press = presses_[mode];
  if (press.active) {
    press.repeated = true;
    press.last = std::max(press.last, arrivedAt);
    return Verdict::repeat;
  }
  if (press.releasedAt != 0 && issuedAt <= press.releasedAt + timing_.firstRepeatBy()) {
    // Started before the key was taken as released, or soon after: a straggler of that hold
    // (its programs may start late on a loaded machine), which must not start a new session.
    // The session is still being recognized then, which a tap would not change.
    return Verdict::repeat;
  }
  if (press.tapped && issuedAt <= press.issued + timing_.firstRepeatBy()) {
    // The first repeat of a press already taken for a tap, arriving late: the key is held
    // after all, and its session ends when the repeats stop.
    press.active = true;
    press.repeated = true;
    press.tapped = false;
    press.last = arrivedAt;
    return Verdict::repeat;
  }
  const std::uint64_t releasedAt = press.releasedAt;
  press = Press{.active = true, .origin = arrivedAt, .issued = issuedAt, .last = arrivedAt, .releasedAt = releasedAt};
  return Verdict::toggle;
}

std::vector<VoiceInteractionMode> ToggleRepeatHold::expire(std::uint64_t now) {
  std::vector<VoiceInteractionMode> released;
  for (auto& [mode, press] : presses_) {
    if (!press.active || now < deadline(press)) continue;
    press.active = false;
    // A tap needs no ending: its toggle already did what a tap does.
    if (!press.repeated) {
      press.tapped = true;
      continue;
    }
    press.releasedAt = now;
    released.push_back(mode);
  }
  return released;
}

std::optional<std::uint64_t> ToggleRepeatHold::nextDeadline() const {
  std::optional<std::uint64_t> next;
  for (const auto& [mode, press] : presses_) {
    if (press.active && (!next || deadline(press) < *next)) next = deadline(press);
  }
  return next;
}

}  // namespace kiv
