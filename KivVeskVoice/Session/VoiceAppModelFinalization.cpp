// Finalization: every dictation result, whatever processing it went through, leaves the text
// pipeline here. The message style is applied once, the exact text is fixed and published, the
// session's one usage sample is taken (and stored once the insertion has ended), and the text
// goes to the field captured at the start, to the field focused now, or stays ready for Insert
// Result and Copy.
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
    forgetTarget();
    fail(VoiceL10n::format("No speech was recognized."));
    return;
  }
  // Raw keeps exactly what was said, surrounding spaces included.
  std::string output = fidelityMode == VoiceFidelityMode::raw ? presented : std::string(trimmed);

  finalTranscript_ = output;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Ready{}));
  auto usage = takeFinalizedUsageSample(output);
  if (dictationReleasedAt_) logLatency("text_ready", *dictationReleasedAt_);
  deliverFinalText(std::move(output), std::move(usage));
}

void VoiceAppModel::deliverFinalText(std::string output, std::optional<VoiceUsageSample> usage) {
  // The field focused at the start has not answered yet: the text goes to it once it does.
  if (targetCapture_) {
    targetCapture_->waitingText = std::move(output);
    targetCapture_->waitingUsage = std::move(usage);
    insertionLogger().info("The result waits for the target captured at the start");
    return;
  }
  // Storing the totals rewrites the settings file and waits for the disk (up to a few hundred
  // milliseconds on a busy one), so an insertion's text never waits for it.
  if (pendingTarget_) {
    auto target = std::move(pendingTarget_);
    forgetTarget();
    beginInsertion(std::move(output), std::move(target), "Automatic insertion", std::move(usage));
    return;
  }

  // No field was captured at the start: whatever field has focus now receives the text, which
  // may not be the one focused when the user began speaking.
  if (accessibilityPermission_ == VoicePermissionState::authorized) {
    captureTarget([output = std::move(output), usage = std::move(usage)](VoiceAppModel& m, CaptureAnswer recovered,
                                                                          TargetCapture&) mutable {
      m.deliverToRecoveredTarget(std::move(output), std::move(usage), std::move(recovered));
    });
    return;
  }
  keepResultReady(std::move(usage));
}

void VoiceAppModel::deliverToRecoveredTarget(std::string output, std::optional<VoiceUsageSample> usage,
                                             CaptureAnswer recovered) {
  if (recovered) {
    beginInsertion(std::move(output), std::move(*recovered), "Automatic recovered-target insertion",
                   std::move(usage));
    return;
  }
  insertionLogger().notice("Final target recovery unavailable reason=%s",
                           insertionFailureCode(recovered.error()).c_str());
  detailMessage_ = recovered.error().errorDescription();
  // The desktop's accessibility switch went off since it was last read: the insertion service
  // has just found so.
  if (recovered.error().is<TextInsertionServiceError::AccessibilityPermissionRequired>()) {
    publishAccessibilityTrust(false);
  }
  // A field that was found but cannot be written (a paste the desktop does not grant, a
  // protected field) is named as such, never as a missing field.
  std::optional<std::string> reason;
  if (!recovered.error().is<TextInsertionServiceError::NoFocusedElement>()) reason = detailMessage_;
  keepResultReady(std::move(usage), std::move(reason));
}

void VoiceAppModel::keepResultReady(std::optional<VoiceUsageSample> usage, std::optional<std::string> reason) {
  readyUsage_ = std::move(usage);
  const bool accessibilityOff = accessibilityPermission_ != VoicePermissionState::authorized;
  if (accessibilityOff) {
    detailMessage_ = VoiceL10n::format("Accessibility is off. Use Copy, or grant permission for direct insertion.");
  }
  resultUndone_ = false;
  resultKeptForCopy_ = false;
  publish(resultNeedsInsertion_, true);
  // The overlay names why the text was not inserted.
  if (accessibilityOff) {
    presentInsertionRecovery(detailMessage_);
  } else {
    presentInsertionRecovery(reason ? *reason
                                    : VoiceL10n::format("No editable field is focused. Your result is still available."));
  }
}

std::optional<VoiceUsageSample> VoiceAppModel::takeFinalizedUsageSample(const std::string& output) {
  // A session already recorded, cancelled or never started has no usage identity.
  if (!usageSessionID_ || !usageStartedAt_) return std::nullopt;
  const double elapsedSeconds = std::chrono::duration<double>(usageClockNow() - *usageStartedAt_).count();
  const Uuid sessionID = *usageSessionID_;
  // Consumed before anything else, so a session records at most one sample.
  usageSessionID_.reset();
  usageStartedAt_.reset();

  const std::string& spoken = rawTranscript_.empty() ? output : rawTranscript_;
  const std::string& locale =
      detectedInputLanguageIdentifier_ ? *detectedInputLanguageIdentifier_ : settings_.selectedLanguageIdentifier;
  return VoiceUsageEstimator::makeSample(sessionID, output, spoken, locale, elapsedSeconds);
}

}  // namespace kiv
