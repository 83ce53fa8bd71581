#pragma once
// Holding a key whose desktop binding fires only on the press. A GNOME custom shortcut runs its
// command when the key goes down and then again on every auto-repeat, and never on the release,
// so a held key reaches the program as a toggle followed by a stream of toggles: the first after
// the desktop's repeat delay, the next ones at its repeat interval (slower in practice, since
// each one starts a program). This rule tells those repeats from new taps, on the times it is
// given: the first toggle acts as a toggle always (a single tap keeps its meaning), toggles that
// keep arriving say the key is still held, and once they stop for longer than `heldGap` the key
// counts as released, so the session the press started ends. A second tap soon after the first
// is taken as a short hold: it ends the session too, only `heldGap` later. Toggles stamped
// within `firstRepeatBy` after a held key was released are its late repeats, and do nothing.
// Which hold a toggle belongs to is judged on its stamp (when the desktop started its launch),
// never on its arrival, so a repeat cannot start a new session however late it comes: one the
// desktop started while the key was held is stamped before the program took the key as
// released, and the stamp and the release share the machine's monotonic clock.
#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kiv {

// The desktop's key repeat; GNOME's own defaults unless the desktop says otherwise.
struct ToggleRepeatTiming {
  std::chrono::milliseconds delay{500};
  std::chrono::milliseconds interval{30};
  // The longest wait for the first repeat: twice the delay and a second more (2 s at GNOME's
  // defaults). Generous, since the program is busiest just then (listening starts) and waiting
  // costs nothing: a tap needs no ending, and a second tap within it ends the session as well.
  std::uint64_t firstRepeatBy() const;
  // The longest pause between repeats of a held key: 400 ms plus two repeat intervals (460 ms
  // at GNOME's defaults). Each repeat starts a program, and on a loaded machine their starts
  // bunch up and stall: repeats measured at a 30 ms interval arrived about every 70 ms, with
  // pauses of over 300 ms between them.
  std::uint64_t heldGap() const;
};

class ToggleRepeatHold {
 public:
  using Timing = ToggleRepeatTiming;

  enum class Verdict {
    toggle,  // a tap: acts as the toggle it is
    repeat,  // the key is still held (or a late repeat of one just released): nothing to do
  };

  explicit ToggleRepeatHold(Timing timing = {}) : timing_(timing) {}

  // A toggle of the key of `mode` stamped `issuedAt` by its launch and arriving
  // `arrivedAt`, both monotonic nanoseconds. Until `expire` has ended a press, every toggle
  // counts as its repeat.
  Verdict onToggle(VoiceInteractionMode mode, std::uint64_t issuedAt, std::uint64_t arrivedAt);
  // The modes whose keys' repeats have stopped by `now`: each key counts as released now.
  std::vector<VoiceInteractionMode> expire(std::uint64_t now);
  // When `expire` next has something to decide, if ever.
  std::optional<std::uint64_t> nextDeadline() const;

  const Timing& timing() const { return timing_; }

 private:
  struct Press {
    bool active = false;
    std::uint64_t origin = 0;  // arrival of the toggle that acted
    std::uint64_t issued = 0;  // its stamp
    std::uint64_t last = 0;    // arrival of its latest repeat
    bool repeated = false;
    bool tapped = false;           // ended with no repeat: taken for a tap
    std::uint64_t releasedAt = 0;  // when the last held press was taken as released
  };
  std::uint64_t deadline(const Press& press) const;

  Timing timing_;
  std::map<VoiceInteractionMode, Press> presses_;
};

}  // namespace kiv
