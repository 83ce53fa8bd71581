// Taking a capture to its end: stop, the engines' one completion (held back while the key that
// started the capture is still down), the fidelity pipeline, and the three endings without a
// result.
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "KivVeskVoice/Speech/VoiceRecognitionFailurePolicy.h"
#include "common/Overloaded.h"
#include "common/TextUnits.h"
#include "textcore/VoiceFinalizationPolicy.h"
#include "textcore/VoiceL10n.h"

#include <unicode/locid.h>

namespace kiv {

namespace {

constexpr std::size_t kTranscriptScalarBound = 16000;
constexpr std::int64_t kOverlayMessageScalars = 240;
constexpr double kNoticeSeconds = 1.4;

// The recognition failure as a domain and a code, for the log.
PlatformError reportedError(const WhisperRecognitionFailure& failure) {
  return std::visit(Overloaded{
                        [](const VoiceRecognitionError& e) { return e.platformError(); },
                        [](const WhisperInferenceError& e) {
                          return PlatformError{"KivVoice.WhisperInferenceError",
                                               static_cast<std::int64_t>(e.value.index()), e.errorDescription()};
                        },
                        [](const PlatformError& e) { return e; },
                    },
                    failure);
}

VoiceRecognitionFailureDisposition disposition(const WhisperRecognitionFailure& failure) {
  // The Whisper service already reports audio without speech as an empty result; any runtime
  // error that still arrives is a real failure.
  if (std::holds_alternative<WhisperInferenceError>(failure)) return VoiceRecognitionFailureDisposition::hardFailure;
  if (auto* own = std::get_if<VoiceRecognitionError>(&failure)) return VoiceRecognitionFailurePolicy::disposition(*own);
  return VoiceRecognitionFailurePolicy::disposition(std::get<PlatformError>(failure));
}

std::string languageCode(const std::string& localeIdentifier) {
  return icu::Locale::createCanonical(localeIdentifier.c_str()).getLanguage();
}

std::string styleInstruction(VoiceMessageStyle style) {
  switch (style) {
    case VoiceMessageStyle::unchanged:
      return {};
    case VoiceMessageStyle::chat:
      return "Use natural, concise Japanese chat phrasing. Preserve meaning and politeness. Do not add emoji, "
             "exclamation marks, facts, or commitments.";
    case VoiceMessageStyle::business:
      return "Use polite, concise business Japanese. Preserve meaning. Do not add greetings, apologies, emoji, "
             "exclamation marks, facts, or commitments.";
  }
  return {};
}

}  // namespace

WhisperRecognitionFailure VoiceAppModel::whisperFailure(const VoiceRecognitionFailure& failure) {
  return std::visit([](const auto& e) { return WhisperRecognitionFailure(e); }, failure);
}

VoiceLanguage VoiceAppModel::cleanupLanguage(const std::string& localeIdentifier) {
  const std::string code = languageCode(localeIdentifier);
  if (code == "ja") return VoiceLanguage::japanese;
  if (code == "en") return VoiceLanguage::english;
  return VoiceLanguage::other;
}

bool VoiceAppModel::sameLanguage(const std::string& a, const std::string& b) {
  return languageCode(a) == languageCode(b);
}

void VoiceAppModel::showProcessingOverlay() {
  overlayController_->show(VoiceSessionState::Processing{}, "", VoiceOverlayPresentation::standard, std::nullopt,
                           std::nullopt, VoiceOverlayCaptureControl::releaseShortcut);
}

void VoiceAppModel::stopDictation() {
  if (!sessionState_.is(VoiceSessionState::Case::listening)) return;
  dictationReleasedAt_ = uptimeNanoseconds();
  pushToTalkReducer_.captureEnded();
  cancelCaptureMonitors();
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Processing{}));
  showProcessingOverlay();
  // The engine finishes its recognition and reports its one completion later.
  if (activeRecognitionEngine_ == ActiveRecognitionEngine::whisper) {
    if (env_.whisperRecognition) env_.whisperRecognition->stop();
  } else if (activeRecognitionEngine_ == ActiveRecognitionEngine::apple) {
    if (speechService_) speechService_->stop();
  }
}

void VoiceAppModel::completeRecognition(RecognitionResult result, const SessionSnapshot& session) {
  activeRecognitionEngine_.reset();
  cancelTasks({&routeMonitorTask_, &cloudTargetMonitorTask_});
  if (!pushToTalkReducer_.requiresReleaseBeforeCompletion()) {
    cancelTasks({&dictationTimeoutTask_});
    pushToTalkReducer_.captureEnded();
    processRecognition(std::move(result), session);
    return;
  }
  // The key that started the capture is still down: the result waits for its release, and
  // the safety limit keeps running.
  pushToTalkReducer_.captureEnded();
  deferredPushToTalkCompletion_ = DeferredPushToTalkCompletion{std::move(result), session};
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Processing{}));
  showProcessingOverlay();
}

void VoiceAppModel::completeWhisperRecognition(WhisperRecognitionService::Result result, SessionSnapshot session) {
  if (!result) {
    completeRecognition(std::unexpected(std::move(result.error())), session);
    return;
  }
  session.localeIdentifier = result->localeIdentifier;
  if (result->detection) {
    detectedInputLanguageIdentifier_ = result->localeIdentifier;
    publish(detectedLanguageNeedsReview_, result->detection->needsReview);
    std::optional<std::string> name;
    if (auto option = VoiceLocaleOption::option(result->localeIdentifier)) name = option->localizedName(env_.locale);
    overlayController_->state().setDetectedLanguageName(std::move(name));
  }
  completeRecognition(std::move(result->text), session);
}

void VoiceAppModel::processRecognition(RecognitionResult result, const SessionSnapshot& session) {
  if (dictationReleasedAt_) logLatency("speech_final", *dictationReleasedAt_);

  if (!result) {
    const auto kind = disposition(result.error());
    const PlatformError reported = reportedError(result.error());
    voiceSessionLogger().notice("completion_failure disposition=%s domain=%s code=%lld",
                                std::string(rawValue(kind)).c_str(), reported.domain.c_str(),
                                static_cast<long long>(reported.code));
    if (kind == VoiceRecognitionFailureDisposition::noSpeech) {
      finishNoSpeechResult();
    } else {
      forgetTarget();
      fail(errorDescription(result.error()));
    }
    return;
  }

  const std::string text(prefixScalars(*result, kTranscriptScalarBound));
  rawTranscript_ = text;
  publish(liveTranscript_, text);

  if (session.interactionMode == VoiceInteractionMode::conductor) {
    beginConductorPlanning(text, session.localeIdentifier);
    return;
  }

  auto extraction = VoiceMessagePresentation::extractEmojiCommand(text, session.emojiCommandsEnabled);
  pendingMessagePresentation_ = VoiceMessagePresentation{session.messageStyle, extraction.emoji};
  if (extraction.text.empty() && extraction.emoji) {
    // The emoji alone is the result.
    finalize("", session.fidelityMode);
    return;
  }

  const auto targetLocale = localeIdentifier(session.translationTarget);
  const bool translationRequested = targetLocale && !sameLanguage(session.localeIdentifier, *targetLocale);
  const auto plan = VoiceFinalizationPolicy::plan(session.fidelityMode, translationRequested);
  performanceLogger().info("finalization_plan=%s generative_wait=%s", std::string(rawValue(plan)).c_str(),
                           waitsForGenerativeModel(plan) ? "true" : "false");

  const std::uint64_t startedAt = uptimeNanoseconds();
  const auto rules = replacementEngine_.parseRules(session.replacementRulesText);
  const VoiceLanguage language = cleanupLanguage(session.localeIdentifier);
  VoiceReplacementResult replaced;
  switch (session.fidelityMode) {
    case VoiceFidelityMode::raw:
      replaced = replacementEngine_.apply(extraction.text, rules);
      break;
    case VoiceFidelityMode::clean:
      replaced = replacementEngine_.apply(cleanupEngine_.process(extraction.text, VoiceFidelityMode::clean, language).text,
                                          rules);
      break;
    case VoiceFidelityMode::polished: {
      replaced = replacementEngine_.apply(
          cleanupEngine_.process(extraction.text, VoiceFidelityMode::polished, language).text, rules);
      logLatency("deterministic_cleanup_before_polish", startedAt);
      std::string instructions = styleInstruction(session.messageStyle);
      if (!session.customInstructionsText.empty()) {
        if (!instructions.empty()) instructions += '\n';
        instructions += session.customInstructionsText;
      }
      beginPolish(PolishHandOff{std::move(replaced.text), session.localeIdentifier, std::move(instructions),
                                replaced.appliedCount, replaced.invalidRuleCount, replaced.wasRejectedForOutputLimit,
                                session.translationTarget});
      return;
    }
  }

  publish(meaningLockReport_,
          VoiceMeaningLockReport{static_cast<int>(meaningLockTokenPolicy_.protectedTokens(replaced.text).size()),
                                 static_cast<int>(replaced.appliedCount), static_cast<int>(replaced.invalidRuleCount),
                                 replaced.wasRejectedForOutputLimit, VoiceMeaningLockAIDecision::notUsed});
  logLatency("deterministic_cleanup", startedAt);
  if (translationRequested) {
    beginTranslation(std::move(replaced.text), session.localeIdentifier, *targetLocale, session.fidelityMode);
  } else {
    finalize(std::move(replaced.text), session.fidelityMode);
  }
}

void VoiceAppModel::showRetryableStartNotice(const std::string& message) {
  usageSessionID_.reset();
  usageStartedAt_.reset();
  pushToTalkReducer_.captureEnded();
  deferredPushToTalkCompletion_.reset();
  forgetTarget();
  resultNeedsInsertion_ = false;
  detailMessage_ = message;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Idle{}));
  const std::string shown = VoiceOverlayDisplayText::bounded(message, kOverlayMessageScalars);
  overlayController_->show(VoiceSessionState::Idle{}, shown, VoiceOverlayPresentation::standard, std::nullopt,
                           std::nullopt, VoiceOverlayCaptureControl::releaseShortcut);
  // The message says what to do before the next try: it stays long enough to be read.
  scheduleOverlayHide(durationFromSeconds(VoiceOverlayDisplayText::readingSeconds(shown, kNoticeSeconds)));
}

void VoiceAppModel::fail(const std::string& message) {
  // No engine is stopped here: every caller with a running engine has cancelled it first.
  const bool wasConductor = interactionMode_ == VoiceInteractionMode::conductor;
  usageSessionID_.reset();
  usageStartedAt_.reset();
  pushToTalkReducer_.captureEnded();
  deferredPushToTalkCompletion_.reset();
  cancelCaptureMonitors();
  cancelTasks({&conductorPlanningTask_, &conductorTimeoutTask_});
  conductorGeneration_.reset();
  env_.conductor.clear();
  interactionMode_ = VoiceInteractionMode::dictation;
  forgetTarget();
  resultNeedsInsertion_ = false;
  if (!(wasConductor && restoreSuspendedDictationResult(message))) {
    detailMessage_ = message;
    sessionState_ = VoiceSessionState::failed(message);
  }
  changed.emit();
  overlayController_->show(VoiceSessionState::failed(message), "", VoiceOverlayPresentation::standard, std::nullopt,
                           std::nullopt, VoiceOverlayCaptureControl::releaseShortcut);
  scheduleOverlayHide(durationFromSeconds(kNoticeSeconds));
}

void VoiceAppModel::finishNoSpeechResult() {
  const bool wasConductor = interactionMode_ == VoiceInteractionMode::conductor;
  usageSessionID_.reset();
  usageStartedAt_.reset();
  forgetTarget();
  insertionService_->discardUndo();
  env_.conductor.clear();
  const std::string message = VoiceL10n::format("No speech detected — speak and try again");
  if (!(wasConductor && restoreSuspendedDictationResult(message))) {
    interactionMode_ = VoiceInteractionMode::dictation;
    rawTranscript_.clear();
    liveTranscript_.clear();
    finalTranscript_.clear();
    canUndo_ = false;
    resultNeedsInsertion_ = false;
    meaningLockReport_ = VoiceMeaningLockReport{};
    detailMessage_ = message;
    sessionState_ = VoiceSessionState::Ready{};
  }
  changed.emit();
  overlayController_->show(VoiceSessionState::Ready{}, VoiceOverlayDisplayText::bounded(message, kOverlayMessageScalars),
                           VoiceOverlayPresentation::standard, std::nullopt, std::nullopt,
                           VoiceOverlayCaptureControl::releaseShortcut);
  scheduleOverlayHide(durationFromSeconds(kNoticeSeconds));
}

}  // namespace kiv
