// Finalization: every dictation result, whatever processing it went through, leaves the text
// pipeline here. The message style is applied once, the exact text is fixed and published, the
// session's one usage sample is recorded, and the text goes to the field captured at the start,
// to the field focused now, or stays ready for Insert Result and Copy.
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "KivVeskVoice/Usage/VoiceUsageEstimator.h"
#include "textcore/SafetyText.h"
#include "textcore/VoiceL10n.h"

#include <chrono>

namespace kiv {

void VoiceAppModel::finalize(std::string text, VoiceFidelityMode fidelityMode) {
  recordHandOff(FinalizeHandOff{text, fidelityMode, pendingMessagePresentation_});

  // Applied once: the presentation is spent whatever happens next.
  const std::string presented = pendingMessagePresentation_.apply(text);
  pendingMessagePresentation_ = VoiceMessagePresentation{};

  const std::string_view trimmed = safety_text::trimWhitespaceAndNewlines(presented);
  if (trimmed.empty()) {
    pendingTarget_.reset();
    fail(VoiceL10n::format("No speech was recognized."));
    return;
  }
  // Raw keeps exactly what was said, surrounding spaces included.
  std::string output = fidelityMode == VoiceFidelityMode::raw ? presented : std::string(trimmed);

  finalTranscript_ = output;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Ready{}));
  recordFinalizedUsage(output);
  if (dictationReleasedAt_) logLatency("text_ready", *dictationReleasedAt_);

  if (pendingTarget_) {
    auto target = std::move(pendingTarget_);
    pendingTarget_.reset();
    beginInsertion(std::move(output), std::move(target), "Automatic insertion");
    return;
  }

  // No field was captured at the start: whatever field has focus now receives the text, which
  // may not be the one focused when the user began speaking.
  if (accessibilityPermission_ == VoicePermissionState::authorized) {
    auto recovered = insertionService_->captureFocusedTarget();
    if (recovered) {
      beginInsertion(std::move(output), std::move(*recovered), "Automatic recovered-target insertion");
      return;
    }
    insertionLogger().notice("Final target recovery unavailable reason=%s",
                             insertionFailureCode(recovered.error()).c_str());
    detailMessage_ = recovered.error().errorDescription();
    // The desktop's accessibility switch may have gone off since it was last read.
    if (recovered.error().is<TextInsertionServiceError::AccessibilityPermissionRequired>()) {
      refreshAccessibilityPermission();
    }
  }
  const bool accessibilityOff = accessibilityPermission_ != VoicePermissionState::authorized;
  if (accessibilityOff) {
    detailMessage_ = VoiceL10n::format("Accessibility is off. Use Copy, or grant permission for direct insertion.");
  }
  publish(resultNeedsInsertion_, true);
  // The overlay names why the text was not inserted.
  presentInsertionRecovery(accessibilityOff
                               ? detailMessage_
                               : VoiceL10n::format("No editable field is focused. Your result is still available."));
}

void VoiceAppModel::recordFinalizedUsage(const std::string& output) {
  // A session already recorded, cancelled or never started has no usage identity.
  if (!usageSessionID_ || !usageStartedAt_) return;
  const double elapsedSeconds = std::chrono::duration<double>(usageClockNow() - *usageStartedAt_).count();
  const Uuid sessionID = *usageSessionID_;
  // Consumed before anything else, so a session records at most one sample.
  usageSessionID_.reset();
  usageStartedAt_.reset();

  const std::string& spoken = rawTranscript_.empty() ? output : rawTranscript_;
  const std::string& locale =
      detectedInputLanguageIdentifier_ ? *detectedInputLanguageIdentifier_ : settings_.selectedLanguageIdentifier;
  if (auto sample = VoiceUsageEstimator::makeSample(sessionID, output, spoken, locale, elapsedSeconds)) {
    usageMetrics_->record(*sample);
  }
}

}  // namespace kiv
