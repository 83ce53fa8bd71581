#pragma once
// Which engine a session uses when a Whisper model is selected: the derivation is pure, so the
// session controller calls it with what it observes and tests can table it.
#include "KivVeskVoice/Whisper/WhisperModelState.h"
#include "KivVeskVoice/Whisper/WhisperRuntimeState.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv {

struct WhisperSessionStartDecision {
  struct UseWhisper {
    std::filesystem::path modelURL;
    friend bool operator==(const UseWhisper&, const UseWhisper&) = default;
  };
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct UseApple {
    friend bool operator==(const UseApple&, const UseApple&) = default;
  };
  struct Preparing {
    friend bool operator==(const Preparing&, const Preparing&) = default;
  };
  struct Downloading {
    friend bool operator==(const Downloading&, const Downloading&) = default;
  };
  // The ready file could not be loaded: a recording would be lost, so none starts.
  struct CannotLoad {
    std::string message;
    friend bool operator==(const CannotLoad&, const CannotLoad&) = default;
  };

  using Case = std::variant<UseWhisper, Failed, UseApple, Preparing, Downloading, CannotLoad>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  WhisperSessionStartDecision(C value) : value(std::move(value)) {}

  // `readyModelURL`: the manager's file for the selected model (given only for a ready one).
  // `selectedFileName`: the selected model's file name, which lets a model that is being
  // re-checked keep serving from the runtime that already holds it.
  static WhisperSessionStartDecision derive(const std::optional<std::filesystem::path>& readyModelURL,
                                            const WhisperModelState& selectedState,
                                            const WhisperRuntimeState& runtimeState,
                                            std::string_view selectedFileName);

  Case value;
  friend bool operator==(const WhisperSessionStartDecision&, const WhisperSessionStartDecision&) = default;
};

}  // namespace kiv
