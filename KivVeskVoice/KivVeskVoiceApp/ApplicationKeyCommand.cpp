#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"

#include "common/Logger.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace kiv {

namespace {

std::uint64_t clockNanoseconds(clockid_t clock) {
  timespec time{};
  ::clock_gettime(clock, &time);
  return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(time.tv_nsec);
}

const Logger& keyLogger() {
  static const Logger logger("HotKeys");
  return logger;
}

}  // namespace

std::string_view ApplicationKeyCommand::name(Key key) {
  switch (key) {
    case Key::dictation: return "dictation";
    case Key::conductor: return "conductor";
    case Key::undo: return "undo";
  }
  return "dictation";
}

std::string_view ApplicationKeyCommand::name(Phase phase) {
  switch (phase) {
    case Phase::press: return "press";
    case Phase::release: return "release";
    case Phase::toggle: return "toggle";
  }
  return "press";
}

std::optional<ApplicationKeyCommand::Key> ApplicationKeyCommand::keyNamed(std::string_view name) {
  for (Key key : {Key::dictation, Key::conductor, Key::undo})
    if (ApplicationKeyCommand::name(key) == name) return key;
  return std::nullopt;
}

std::optional<ApplicationKeyCommand::Phase> ApplicationKeyCommand::phaseNamed(std::string_view name) {
  for (Phase phase : {Phase::press, Phase::release, Phase::toggle})
    if (ApplicationKeyCommand::name(phase) == name) return phase;
  return std::nullopt;
}

std::string ApplicationKeyCommand::message() const {
  std::string text = "key ";
  text += name(key);
  text += ' ';
  text += name(phase);
  text += ' ';
  text += std::to_string(issuedAt);
  return text;
}

std::optional<ApplicationKeyCommand> ApplicationKeyCommand::fromMessage(std::string_view message) {
  if (message.size() > maximumMessageSize || !message.starts_with("key ")) return std::nullopt;
  message.remove_prefix(4);
  auto word = [&message]() -> std::string_view {
    const auto space = message.find(' ');
    std::string_view first = message.substr(0, space);
    message = space == std::string_view::npos ? std::string_view() : message.substr(space + 1);
    return first;
  };
  const auto key = keyNamed(word());
  const auto phase = phaseNamed(word());
  const std::string_view stamp = message;
  if (!key || !phase || stamp.empty()) return std::nullopt;
  std::uint64_t issuedAt = 0;
  auto [end, error] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), issuedAt);
  if (error != std::errc() || end != stamp.data() + stamp.size()) return std::nullopt;
  return ApplicationKeyCommand{*key, *phase, issuedAt};
}

std::uint64_t ApplicationKeyCommand::now() { return clockNanoseconds(CLOCK_MONOTONIC); }

std::uint64_t ApplicationKeyCommand::processStartedAt() {
  const std::uint64_t monotonic = now();
  // The kernel counts a process's start in clock ticks since boot, suspended time included.
  const std::uint64_t sinceBoot = clockNanoseconds(CLOCK_BOOTTIME);
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces and parentheses of its own: the fields
  // follow its last ')'. The start time is the 20th of them (field 22).
  const auto close = stat.rfind(')');
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (close == std::string::npos || ticksPerSecond <= 0) return monotonic;
  std::string_view fields = std::string_view(stat).substr(close + 1);
  std::uint64_t ticks = 0;
  for (int field = 3; field <= 22; ++field) {
    while (!fields.empty() && fields.front() == ' ') fields.remove_prefix(1);
    const auto end = std::min(fields.find(' '), fields.size());
    if (field == 22) {
      auto [at, error] = std::from_chars(fields.data(), fields.data() + end, ticks);
      if (error != std::errc() || at != fields.data() + end) return monotonic;
    }
    fields.remove_prefix(end);
  }
  const std::uint64_t startedSinceBoot = ticks * (1'000'000'000ULL / static_cast<std::uint64_t>(ticksPerSecond));
  const std::uint64_t suspended = sinceBoot > monotonic ? sinceBoot - monotonic : 0;
  if (startedSinceBoot < suspended || startedSinceBoot - suspended > monotonic) return monotonic;
  return startedSinceBoot - suspended;
}

ApplicationKeyRelay::~ApplicationKeyRelay() {
  for (auto& [key, limit] : holdLimits_) limit.cancel();
}

std::optional<ApplicationKeyRelay::Refusal> ApplicationKeyRelay::refusal(const ApplicationKeyCommand& command,
                                                                         std::uint64_t receivedAt) {
  using Phase = ApplicationKeyCommand::Phase;
  const auto key = ApplicationKeyCommand::name(command.key);
  const auto phase = ApplicationKeyCommand::name(command.phase);
  const auto refuse = [&](Refusal refusal, std::uint64_t ageMilliseconds) {
    keyLogger().notice("event=key_command_dropped key=%.*s phase=%.*s reason=%.*s age_ms=%llu", int(key.size()),
                       key.data(), int(phase.size()), phase.data(), int(refusal.reason.size()), refusal.reason.data(),
                       static_cast<unsigned long long>(ageMilliseconds));
    return refusal;
  };
  const auto nanoseconds = [](auto duration) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
  };
  // The sender stamps its key on this machine's monotonic clock before sending it, so a stamp
  // ahead of the arrival is no key that happened: taken in, it would outrank every real press
  // and release of the key until the clock caught up with it.
  if (command.issuedAt > receivedAt) {
    const std::uint64_t ahead = command.issuedAt - receivedAt;
    const Refusal future{"future", "its time stamp is ahead of KivVoice's clock"};
    keyLogger().notice("event=key_command_dropped key=%.*s phase=%.*s reason=future ahead_ms=%llu", int(key.size()),
                       key.data(), int(phase.size()), phase.data(), static_cast<unsigned long long>(ahead / 1'000'000));
    return future;
  }
  const std::uint64_t age = receivedAt - command.issuedAt;
  const std::uint64_t ageMilliseconds = age / 1'000'000;
  // Its sender has given up on it: applied now, it would act on a key the user was told failed.
  if (age > nanoseconds(ApplicationKeyCommand::senderPatience))
    return refuse({"stale", "it is older than the time the command waits"}, ageMilliseconds);

  std::lock_guard lock(order_);

  const auto found = [](const std::map<ApplicationKeyCommand::Key, std::uint64_t>& map, ApplicationKeyCommand::Key key)
      -> std::optional<std::uint64_t> {
    auto at = map.find(key);
    return at == map.end() ? std::nullopt : std::optional(at->second);
  };
  const Refusal outOfOrder{"out_of_order", "it came after a newer press or release of the same key"};
  if (command.phase == Phase::press) {
    // A release that came while the key was up, stamped about when this press was: the two
    // launches of one quick tap, the release first. Applied, the press would start a capture
    // whose release has already gone by. That release has one press: dropped, it uses the
    // release up, so that the next tap's press is not dropped for it.
    const auto earlyRelease = found(releaseBeforePress_, command.key);
    const bool releasedFirst = earlyRelease && command.issuedAt < *earlyRelease + nanoseconds(launchSkew);
    if (releasedFirst) releaseBeforePress_.erase(command.key);
    if (auto release = found(lastRelease_, command.key);
        release && command.issuedAt + nanoseconds(stampResolution) < *release)
      return refuse(outOfOrder, ageMilliseconds);
    if (releasedFirst) return refuse({"released_before_press", "its release came first"}, ageMilliseconds);
  }
  if (command.phase == Phase::release) {
    auto held = held_.find(command.key);
    const bool down = held != held_.end() && held->second;
    // While the key is down, a release stamped a little before its press is that press's own
    // (the stamps of two launches may cross); one from well before is an earlier hold's.
    if (auto press = found(lastPress_, command.key);
        press && command.issuedAt + (down ? nanoseconds(launchSkew) : 0) < *press)
      return refuse(outOfOrder, ageMilliseconds);
  }
  return std::nullopt;
}

void ApplicationKeyRelay::endReleasedHolds(VoiceAppControlling& controller) {
  for (VoiceInteractionMode mode : toggleHold_.expire(clock_())) {
    // Only the capture the held key started: one that already ended (or another mode's) is left
    // alone, where a toggle would start a new one.
    if (!controller.sessionState().is(VoiceSessionState::Case::listening) || controller.interactionMode() != mode)
      continue;
    keyLogger().info("event=key_command_held_toggle_released key=%s", mode == VoiceInteractionMode::dictation ? "dictation" : "conductor");
    if (mode == VoiceInteractionMode::dictation) controller.toggleDictation();
    else controller.toggleConductor();
  }
}

void ApplicationKeyRelay::apply(const ApplicationKeyCommand& command, VoiceAppControlling& controller) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  const auto key = ApplicationKeyCommand::name(command.key);
  const auto phase = ApplicationKeyCommand::name(command.phase);
  // Holds end only at the program's timer, after it took whatever waited: a toggle that queued
  // up behind a busy moment still says the key is held.
  if (command.phase == Phase::toggle && command.key != Key::undo &&
      toggleHold_.onToggle(command.key == Key::dictation ? VoiceInteractionMode::dictation
                                                         : VoiceInteractionMode::conductor,
                           command.issuedAt, clock_()) == ToggleRepeatHold::Verdict::repeat) {
    keyLogger().debug("event=key_command_repeat key=%.*s", int(key.size()), key.data());
    return;
  }
  // A held undo key undoes once (see undoHold_).
  if (command.key == Key::undo && command.phase != Phase::release && undoRepeats(clock_())) {
    keyLogger().debug("event=key_command_repeat key=%.*s", int(key.size()), key.data());
    return;
  }
  keyLogger().info("event=key_command key=%.*s phase=%.*s", int(key.size()), key.data(), int(phase.size()),
                   phase.data());

  if (command.key == Key::undo) {
    if (command.phase == Phase::release) undoHold_.down = false;
    else controller.undoLastInsertion();
    return;
  }
  const auto mode = command.key == Key::dictation ? VoiceInteractionMode::dictation : VoiceInteractionMode::conductor;
  switch (command.phase) {
    case Phase::press:
      controller.pressHoldKey(mode);
      boundHold(command.key, controller);
      break;
    case Phase::release:
      holdLimits_[command.key].cancel();
      controller.releaseHoldKey(mode);
      break;
    case Phase::toggle:
      if (mode == VoiceInteractionMode::dictation) controller.toggleDictation();
      else controller.toggleConductor();
      break;
  }
}

void ApplicationKeyRelay::record(const ApplicationKeyCommand& command) {
  using Phase = ApplicationKeyCommand::Phase;
  if (command.key == ApplicationKeyCommand::Key::undo || command.phase == Phase::toggle) return;
  std::lock_guard lock(order_);
  if (command.phase == Phase::press) {
    lastPress_[command.key] = std::max(lastPress_[command.key], command.issuedAt);
    held_[command.key] = true;
    releaseBeforePress_.erase(command.key);
  } else {
    lastRelease_[command.key] = std::max(lastRelease_[command.key], command.issuedAt);
    if (!held_[command.key])
      releaseBeforePress_[command.key] = std::max(releaseBeforePress_[command.key], command.issuedAt);
    held_[command.key] = false;
  }
}

std::optional<ApplicationKeyRelay::Refusal> ApplicationKeyRelay::admit(const ApplicationKeyCommand& command,
                                                                       std::uint64_t receivedAt) {
  auto refused = refusal(command, receivedAt);
  if (!refused) record(command);
  return refused;
}

bool ApplicationKeyRelay::undoRepeats(std::uint64_t arrivedAt) {
  const auto& timing = toggleHold_.timing();
  const std::uint64_t bound = undoHold_.repeated ? timing.heldGap() : timing.firstRepeatBy();
  const bool repeat = undoHold_.down && arrivedAt >= undoHold_.last && arrivedAt - undoHold_.last <= bound;
  undoHold_.repeated = repeat;
  undoHold_.down = true;
  undoHold_.last = arrivedAt;
  return repeat;
}

bool ApplicationKeyRelay::perform(const ApplicationKeyCommand& command, VoiceAppControlling& controller) {
  if (admit(command, clock_())) return false;
  apply(command, controller);
  return true;
}

void ApplicationKeyRelay::boundHold(ApplicationKeyCommand::Key key, VoiceAppControlling& controller) {
  holdLimits_[key].cancel();
  holdLimits_[key] = executor_.postAfter(holdBound, [this, key, &controller] {
    {
      std::lock_guard lock(order_);
      if (!held_[key]) return;
      held_[key] = false;
    }
    const auto name = ApplicationKeyCommand::name(key);
    keyLogger().notice("event=key_hold_ended key=%.*s reason=no_release bound_s=%lld", int(name.size()), name.data(),
                       static_cast<long long>(holdBound.count()));
    controller.releaseHoldKey(key == ApplicationKeyCommand::Key::dictation ? VoiceInteractionMode::dictation
                                                                           : VoiceInteractionMode::conductor);
  });
}

}  // namespace kiv
