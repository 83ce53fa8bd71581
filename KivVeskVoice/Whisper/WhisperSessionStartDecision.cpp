#include "KivVeskVoice/Whisper/WhisperSessionStartDecision.h"

namespace kiv {

WhisperSessionStartDecision WhisperSessionStartDecision::derive(
    const std::optional<std::filesystem::path>& readyModelURL, const WhisperModelState& selectedState,
    const WhisperRuntimeState& runtimeState, std::string_view selectedFileName) {
  using S = WhisperModelState;
  if (readyModelURL) {
    if (auto failure = runtimeState.loadFailure(*readyModelURL)) return CannotLoad{std::move(*failure)};
    return UseWhisper{*readyModelURL};
  }
  if (selectedState.is<S::Downloading>()) return Downloading{};
  if (auto* failed = std::get_if<S::Failed>(&selectedState.value)) return Failed{failed->message};
  if (selectedState.is<S::Checking>() || selectedState.is<S::Verifying>()) {
    auto* ready = std::get_if<WhisperRuntimeState::Ready>(&runtimeState.value);
    if (ready && ready->modelURL.filename() == selectedFileName) return UseWhisper{ready->modelURL};
    return Preparing{};
  }
  if (selectedState.is<S::NotInstalled>()) return UseApple{};
  return Preparing{};
}

}  // namespace kiv
