#pragma once
// The keys a desktop without global key grabs (Wayland) hands to the running program: a
// compositor's key binding runs `kivvoice-key --dictation press` and so on (or the program
// itself with the same options), and that short-lived launch forwards the key over the
// one-instance channel; the desktop's global-shortcuts service
// delivers the same keys in-process. The relay applies them to the session controller in the
// order the keys happened, which is not always the order in which two separate launches reach
// the running program.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/KivVeskVoiceApp/ToggleRepeatHold.h"
#include "common/Executor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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
  // When this process was started, on that clock: the stamp of a launch's key. The desktop
  // starts the launch as the key happens, but on a loaded machine the launch may reach its first
  // line long after; the start time is the kernel's, to its clock tick (10 ms), never later than
  // the start. now() where it cannot be read.
  static std::uint64_t processStartedAt();

  // How long the launch that sends a key waits for the running program to take it; a key
  // older than this is one its sender has reported as not applied, or is about to (its sender
  // may still wait a little longer when it started late; the handshake keeps the two agreed).
  static constexpr std::chrono::milliseconds senderPatience{2000};
};

class ApplicationKeyRelay {
 public:
  // A hold a key started ends by itself when its release has not come within this bound: a
  // release that was lost (its launch failed, or was dropped) must not leave the microphone on.
  static constexpr std::chrono::seconds holdBound{120};
  // How far apart two launches' stamps may be for one key event (the time a launch takes to
  // reach its first line varies with the machine's load).
  static constexpr std::chrono::milliseconds launchSkew{500};
  // A launch's stamp is its start to the kernel's clock tick (USER_HZ, 100 a second), less the
  // time suspended read at that moment: two launches that start within one tick (a release and
  // the next press of a quick test or a fast hand) may carry stamps a few nanoseconds out of
  // their real order. Stamps this close are one moment.
  static constexpr std::chrono::milliseconds stampResolution{10};

  // `executor` runs the hold bound; `clock` gives the arrival time of a command (monotonic
  // nanoseconds).
  explicit ApplicationKeyRelay(Executor& executor, ToggleRepeatHold::Timing toggleRepeat = {},
                               std::function<std::uint64_t()> clock = &ApplicationKeyCommand::now)
      : executor_(executor), toggleHold_(toggleRepeat), clock_(std::move(clock)) {}
  ~ApplicationKeyRelay();
  ApplicationKeyRelay(const ApplicationKeyRelay&) = delete;
  ApplicationKeyRelay& operator=(const ApplicationKeyRelay&) = delete;

  // Why a key is not applied, in English: the sender words it by its own table.
  struct Refusal {
    std::string_view reason;  // for the log
    std::string_view answer;  // for the sender
  };
  // Whether `command`, received at `receivedAt` (the commands' clock), may be applied; logs a
  // refusal. A stamp no sender can have made is refused: one ahead of `receivedAt` (the sender
  // shares this clock, so its stamp is never later than the key's arrival), and one older than
  // the sender's patience. So is a press or release overtaken by the opposite phase of the same
  // key (a release overtaken by the next press, or a press whose release came first). That
  // release belongs to one press: the press it drops uses it up, so the next tap's press,
  // however soon, is not taken for that one. Safe from any thread: the key channel asks on a
  // thread of its own.
  std::optional<Refusal> refusal(const ApplicationKeyCommand& command, std::uint64_t receivedAt);
  // Takes `command` into the order later keys are checked against, once it is certain to be
  // applied (its sender said to go ahead); a refused key is never recorded. Safe from any
  // thread; `apply` follows on the main thread.
  void record(const ApplicationKeyCommand& command);
  // Both, at once.
  std::optional<Refusal> admit(const ApplicationKeyCommand& command, std::uint64_t receivedAt);
  // Applies an admitted `command` to `controller`, without asking. A toggle repeated by a held
  // key is taken as the key still being held (see ToggleRepeatHold). On the main thread.
  void apply(const ApplicationKeyCommand& command, VoiceAppControlling& controller);
  // Admits and applies, for keys whose sender does not wait for an answer (the
  // global-shortcuts service); false when refused.
  bool perform(const ApplicationKeyCommand& command, VoiceAppControlling& controller);
  // Ends the session a held toggle key started, once its repeats have stopped; due at
  // `nextHoldDeadline()`.
  void endReleasedHolds(VoiceAppControlling& controller);
  std::optional<std::uint64_t> nextHoldDeadline() const { return toggleHold_.nextDeadline(); }

 private:
  // The hold bound of one hold key.
  void boundHold(ApplicationKeyCommand::Key key, VoiceAppControlling& controller);

  Executor& executor_;
  ToggleRepeatHold toggleHold_;
  std::function<std::uint64_t()> clock_;
  // The order the keys are checked against; the key channel's thread reads and records it.
  mutable std::mutex order_;
  std::map<ApplicationKeyCommand::Key, std::uint64_t> lastPress_, lastRelease_;
  // Per hold key: down (a press applied, its release not yet), and the stamp of a release that
  // came while it was up, which the press it belongs to may still follow.
  std::map<ApplicationKeyCommand::Key, bool> held_;
  std::map<ApplicationKeyCommand::Key, std::uint64_t> releaseBeforePress_;
  std::map<ApplicationKeyCommand::Key, TaskHandle> holdLimits_;
  // The undo key undoes once per press. A held key comes again and again: GNOME's binding runs
  // the key sender on every auto-repeat and never on the release, Plasma's portal sends an
  // Activated for each repeat and one Deactivated. A press that follows the last one of the key
  // within the repeat's bounds (the first repeat's, then the gap between repeats) is the same
  // press still held; a release ends it at once. `apply`'s own, on the main thread.
  struct UndoHold {
    bool down = false;
    bool repeated = false;
    std::uint64_t last = 0;  // arrival of the latest press or repeat
  } undoHold_;
  bool undoRepeats(std::uint64_t arrivedAt);
};

}  // namespace kiv
