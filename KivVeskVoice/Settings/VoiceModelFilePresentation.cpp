#include "KivVeskVoice/Settings/VoiceModelFilePresentation.h"

#include "common/ByteCountFormat.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>
#include <type_traits>

namespace kiv {

VoiceLabelModel modelFileStateLabel(const ModelFileState& state) {
  return std::visit(
      [](const auto& s) -> VoiceLabelModel {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ModelFileState::NotInstalled>)
          return {VoiceL10n::lookup("Not downloaded"), "arrow.down.circle", VoiceColor::secondary};
        else if constexpr (std::is_same_v<S, ModelFileState::Downloading>)
          return {VoiceL10n::lookup("Downloading securely\u2026"), "arrow.triangle.2.circlepath", VoiceColor::secondary};
        else if constexpr (std::is_same_v<S, ModelFileState::Checking>)
          return {VoiceL10n::lookup("Checking local model\u2026"), "arrow.triangle.2.circlepath", VoiceColor::secondary};
        else if constexpr (std::is_same_v<S, ModelFileState::Verifying>)
          return {VoiceL10n::lookup("Verifying SHA-256\u2026"), "arrow.triangle.2.circlepath", VoiceColor::secondary};
        else if constexpr (std::is_same_v<S, ModelFileState::Ready>)
          return {VoiceL10n::lookup("Ready \u00B7 integrity verified"), "checkmark.shield.fill", VoiceColor::green};
        else
          return {VoiceL10n::lookup("Needs attention"), "exclamationmark.triangle.fill", VoiceColor::orange};
      },
      state.value);
}

std::string modelFileByteCountText(std::int64_t bytes) { return formatByteCount(bytes); }

VoiceModelFileProgress modelFileProgress(const ModelFileState& state) {
  if (const auto* d = std::get_if<ModelFileState::Downloading>(&state.value)) {
    VoiceModelFileProgress p;
    p.kind = VoiceModelFileProgress::Kind::bar;
    p.value = static_cast<double>(d->received);
    // A total of a byte or less would make an empty or instantly full bar; the text still
    // shows what was reported.
    p.total = std::max(1.0, static_cast<double>(d->total));
    p.text = VoiceL10n::format("%@ of %@", modelFileByteCountText(d->received), modelFileByteCountText(d->total));
    return p;
  }
  if (state.is<ModelFileState::Checking>() || state.is<ModelFileState::Verifying>())
    return {VoiceModelFileProgress::Kind::spinner, 0, 1, {}};
  return {};
}

std::optional<std::string> modelFileFailureMessage(const ModelFileState& state) {
  if (const auto* f = std::get_if<ModelFileState::Failed>(&state.value)) return f->message;
  return std::nullopt;
}

std::string modelFileDownloadSizeText(std::int64_t expectedByteCount) {
  return VoiceL10n::format("Download size: %@. The model is downloaded only when you choose Download.",
                           modelFileByteCountText(expectedByteCount));
}

std::optional<VoiceSettingsButton> modelFileRemoveButton(const ModelFileState& state, bool isBusy) {
  if (!state.is<ModelFileState::Ready>()) return std::nullopt;
  return VoiceSettingsButton{VoiceL10n::lookup("Remove\u2026"), false, !isBusy};
}

}  // namespace kiv
