#pragma once
// The keys a desktop without global key grabs (Wayland) hands to the running program: a
// compositor's key binding runs `KivVoice --dictation press` and so on, and that short-lived
// launch forwards the key over the one-instance channel; the desktop's global-shortcuts service
// delivers the same keys in-process. The relay applies them to the session controller in the
// order the keys happened, which is not always the order in which two separate launches reach
// the running program.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/KivVeskVoiceApp/ToggleRepeatHold.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct ApplicationKeyCommand {
  // The two hold keys and the exact-undo key.
  enum class Key { dictation, conductor, undo };
  // Press and release of a held key; toggle starts or ends a session without holding (for the
  // undo key, press and toggle both undo and release does nothing).
  enum class Phase { press, release, toggle };

  Key key = Key::dictation;
  Phase phase = Phase::press;
  // When the key happened, in monotonic nanoseconds; orders presses and releases that reach
  // the program by different connections.
  std::uint64_t issuedAt = 0;

  friend bool operator==(const ApplicationKeyCommand&, const ApplicationKeyCommand&) = default;

  static std::string_view name(Key key);
  static std::string_view name(Phase phase);
  static std::optional<Key> keyNamed(std::string_view name);
  static std::optional<Phase> phaseNamed(std::string_view name);

  // The channel's message: "key <key> <phase> <issuedAt>", at most `maximumMessageSize` bytes.
  static constexpr std::size_t maximumMessageSize = 64;
  std::string message() const;
  // Absent unless `message` is exactly one such message.
  static std::optional<ApplicationKeyCommand> fromMessage(std::string_view message);

  // The monotonic clock the commands are stamped with.
  static std::uint64_t now();
};

class ApplicationKeyRelay {
 public:
  // `clock` gives the arrival time of a command (monotonic nanoseconds).
  explicit ApplicationKeyRelay(ToggleRepeatHold::Timing toggleRepeat = {},
                               std::function<std::uint64_t()> clock = &ApplicationKeyCommand::now)
      : toggleHold_(toggleRepeat), clock_(std::move(clock)) {}

  // Applies `command` to `controller`; false when it was dropped because it is older than the
  // opposite phase of the same key that has already been applied (a release overtaken by the
  // next press, or a press whose release came first).
  // A toggle repeated by a held key is taken as the key still being held (see ToggleRepeatHold).
  bool perform(const ApplicationKeyCommand& command, VoiceAppControlling& controller);
  // Ends the session a held toggle key started, once its repeats have stopped; due at
  // `nextHoldDeadline()`.
  void endReleasedHolds(VoiceAppControlling& controller);
  std::optional<std::uint64_t> nextHoldDeadline() const { return toggleHold_.nextDeadline(); }

 private:
  ToggleRepeatHold toggleHold_;
  std::function<std::uint64_t()> clock_;
  std::map<ApplicationKeyCommand::Key, std::uint64_t> lastPress_, lastRelease_;
};

}  // namespace kiv
