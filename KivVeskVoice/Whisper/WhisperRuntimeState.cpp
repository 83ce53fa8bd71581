#include "KivVeskVoice/Whisper/WhisperRuntimeState.h"

#include "common/Overloaded.h"

namespace kiv {

bool WhisperRuntimeState::isPreparingOrReady(const std::filesystem::path& modelURL) const {
  if (auto* loading = std::get_if<Loading>(&value)) return loading->modelURL == modelURL;
  return isReady(modelURL);
}

bool WhisperRuntimeState::isReady(const std::filesystem::path& modelURL) const {
  auto* ready = std::get_if<Ready>(&value);
  return ready && ready->modelURL == modelURL;
}

std::optional<std::string> WhisperRuntimeState::loadFailure(const std::filesystem::path& modelURL) const {
  auto* failed = std::get_if<Failed>(&value);
  if (!failed || !failed->cannotLoad || failed->modelURL != modelURL) return std::nullopt;
  return failed->message;
}

std::string describe(const WhisperRuntimeState& state) {
  using S = WhisperRuntimeState;
  return std::visit(Overloaded{
                        [](const S::Loading& s) { return "loading(" + s.modelURL.string() + ")"; },
                        [](const S::Ready& s) { return "ready(" + s.modelURL.string() + ")"; },
                        [](const S::Failed& s) {
                          return std::string(s.cannotLoad ? "cannotLoad(" : "failed(") + s.modelURL.string() + ", " +
                                 s.message + ")";
                        },
                        [](const S::Inactive&) { return std::string("inactive"); },
                    },
                    state.value);
}

}  // namespace kiv
