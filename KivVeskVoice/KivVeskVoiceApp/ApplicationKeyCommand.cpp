#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"

#include "common/Logger.h"

#include <charconv>
#include <ctime>

namespace kiv {

namespace {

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

std::uint64_t ApplicationKeyCommand::now() {
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(time.tv_nsec);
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

bool ApplicationKeyRelay::perform(const ApplicationKeyCommand& command, VoiceAppControlling& controller) {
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
    return true;
  }
  const auto stale = [&](const std::map<Key, std::uint64_t>& opposite) {
    auto found = opposite.find(command.key);
    return found != opposite.end() && command.issuedAt < found->second;
  };
  if ((command.phase == Phase::press && stale(lastRelease_)) ||
      (command.phase == Phase::release && stale(lastPress_))) {
    keyLogger().notice("event=key_command_dropped key=%.*s phase=%.*s reason=out_of_order", int(key.size()),
                       key.data(), int(phase.size()), phase.data());
    return false;
  }
  keyLogger().info("event=key_command key=%.*s phase=%.*s", int(key.size()), key.data(), int(phase.size()),
                   phase.data());
  if (command.phase == Phase::press) lastPress_[command.key] = std::max(lastPress_[command.key], command.issuedAt);
  if (command.phase == Phase::release)
    lastRelease_[command.key] = std::max(lastRelease_[command.key], command.issuedAt);

  if (command.key == Key::undo) {
    if (command.phase != Phase::release) controller.undoLastInsertion();
    return true;
  }
  const auto mode = command.key == Key::dictation ? VoiceInteractionMode::dictation : VoiceInteractionMode::conductor;
  switch (command.phase) {
    case Phase::press: controller.pressHoldKey(mode); break;
    case Phase::release: controller.releaseHoldKey(mode); break;
    case Phase::toggle:
      if (mode == VoiceInteractionMode::dictation) controller.toggleDictation();
      else controller.toggleConductor();
      break;
  }
  return true;
}

}  // namespace kiv
