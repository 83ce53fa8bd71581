// The language-model steps of a dictation: the rewrite under the Meaning Lock and the
// translation; what they report about the local model goes to its runtime
// (VoiceAppModelRuntimes.cpp). Every step ends in a text, and a late answer or time-out of a
// step that was replaced, cancelled or cleared changes nothing.
// No model text or transcript is logged here: latency lines carry only stage names and times.
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "textcore/VoiceL10n.h"
#include "textcore/VoiceTranslationTarget.h"

#include <chrono>

namespace kiv {

namespace {

// Without a model file only the system model can answer, and it answers quickly or not at all.
constexpr int kSystemModelPolishSeconds = 8;
constexpr int kLocalModelPolishSeconds = 45;
constexpr int kTranslationSeconds = 45;

std::vector<std::string> tokenValues(const RewriteSafetyPolicy& policy, const std::string& text) {
  std::vector<std::string> values;
  for (auto& token : policy.protectedTokens(text)) values.push_back(std::move(token.value));
  return values;
}

}  // namespace

std::optional<std::filesystem::path> VoiceAppModel::modelFileForStep() const {
  if (!gemmaRuntimeIsUsable()) return std::nullopt;
  return env_.gemmaModelManager.modelURL();
}

Uuid VoiceAppModel::beginModelStep() {
  cancelTasks({&polishTask_, &polishTimeoutTask_});
  polishStop_.request_stop();
  polishStop_ = std::stop_source();
  polishGeneration_ = Uuid::random();
  return *polishGeneration_;
}

bool VoiceAppModel::endModelStep(const Uuid& generation) {
  if (polishGeneration_ != generation) return false;
  polishGeneration_.reset();
  cancelTasks({&polishTask_, &polishTimeoutTask_});
  // The other side of the step may still be waiting inside the service.
  polishStop_.request_stop();
  return true;
}

void VoiceAppModel::beginPolish(PolishHandOff request) {
  recordHandOff(request);
  if (request.text.empty()) {
    fail(VoiceL10n::format("No speech was recognized."));
    return;
  }
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Processing{}));
  showProcessingOverlay();
  const Uuid generation = beginModelStep();
  auto tokens = tokenValues(meaningLockTokenPolicy_, request.text);
  const auto modelFile = modelFileForStep();
  const int limitSeconds = modelFile ? kLocalModelPolishSeconds : kSystemModelPolishSeconds;
  const std::uint64_t startedAt = uptimeNanoseconds();
  const auto report = [carried = VoiceMeaningLockReport{static_cast<int>(tokens.size()),
                                                         static_cast<int>(request.replacementCount),
                                                         static_cast<int>(request.invalidReplacementRuleCount),
                                                         request.wasReplacementRejectedForOutputLimit,
                                                         VoiceMeaningLockAIDecision::notUsed}](
                          VoiceMeaningLockAIDecision decision) {
    VoiceMeaningLockReport result = carried;
    result.aiDecision = decision;
    return result;
  };
  publish(meaningLockReport_, report(VoiceMeaningLockAIDecision::notUsed));

  std::weak_ptr<VoiceAppModel*> weak = alive_;
  // Both sides fall back to the text the rewrite started from.
  auto fallBack = [report, text = request.text](VoiceAppModel& m, std::string message) {
    m.finalTranscript_ = text;
    m.meaningLockReport_ = report(VoiceMeaningLockAIDecision::rejected);
    m.detailMessage_ = std::move(message);
  };
  auto finish = [locale = request.localeIdentifier, target = request.translationTarget](VoiceAppModel& m) {
    m.changed.emit();
    m.finishPolishResult(locale, target);
  };

  polishTimeoutTask_ = executor_.postAfter(
      std::chrono::seconds(limitSeconds),
      [weak, generation, limitSeconds, modelFile, startedAt, fallBack, finish] {
        auto self = weak.lock();
        if (!self || !(*self)->endModelStep(generation)) return;
        VoiceAppModel& m = **self;
        const std::string message =
            VoiceL10n::format("AI polishing exceeded %d seconds, so the safe local fallback was used.", limitSeconds);
        fallBack(m, message);
        if (modelFile) m.recordGemmaRuntimeFailure(message);
        m.logLatency("polish_timeout", startedAt);
        finish(m);
      });

  const TaskHandle task = TaskHandle::make();
  polishTask_ = task;
  auto reply = [weak, task, generation, modelFile, startedAt, fallBack, finish, report, text = request.text,
                locale = request.localeIdentifier](std::expected<VoicePolishing::Rewrite, std::string> result) {
    auto self = weak.lock();
    if (!self || task.isCancelled() || (*self)->polishGeneration_ != generation) return;
    VoiceAppModel& m = **self;
    if (result) {
      if (result->localModelFailureNote) m.recordGemmaRuntimeFailure(*result->localModelFailureNote);
      // The model's output gets the cleanup of a polished transcript before it is judged.
      const VoiceLanguage language = cleanupLanguage(locale);
      std::string candidate = m.cleanupEngine_.cleanup(result->text, VoiceFidelityMode::polished, language);
      const RewriteSafetyDecision decision =
          language == VoiceLanguage::japanese ? m.japaneseRewriteSafetyPolicy_.evaluate(text, candidate)
                                              : m.rewriteSafetyPolicy_.evaluate(text, candidate, 1.0);
      if (decision.isAccepted()) {
        m.finalTranscript_ = std::move(candidate);
        m.meaningLockReport_ = report(VoiceMeaningLockAIDecision::accepted);
        m.detailMessage_ =
            result->localModelFailureNote
                ? VoiceL10n::format("Gemma 4 failed, so Apple on-device AI produced this rewrite. Meaning Lock "
                                    "accepted the fallback rewrite.")
            : result->byLocalModel ? VoiceL10n::format("Meaning Lock accepted the Gemma 4 rewrite.")
                                   : VoiceL10n::format("Meaning Lock accepted the Apple on-device AI rewrite.");
      } else {
        fallBack(m, VoiceL10n::format(
                        "The AI rewrite was rejected by the safety policy; the safe local fallback was used instead."));
      }
    } else {
      if (modelFile) m.recordGemmaRuntimeFailure(result.error());
      fallBack(m, VoiceL10n::format("AI polishing was unavailable, so the safe local fallback was used: %@",
                                    result.error()));
    }
    // A failure report above leaves the step running; only now does it end.
    if (!m.endModelStep(generation)) return;
    m.logLatency("polish", startedAt);
    finish(m);
  };
  polishService_->polish(request.text, request.localeIdentifier, std::move(tokens), request.customInstructions,
                         modelFile, std::move(reply), polishStop_.get_token());
}

void VoiceAppModel::finishPolishResult(const std::string& sourceLocaleIdentifier,
                                       VoiceTranslationTarget translationTarget) {
  std::string text = finalTranscript_;
  const auto target = localeIdentifier(translationTarget);
  if (target && !sameLanguage(sourceLocaleIdentifier, *target)) {
    beginTranslation(std::move(text), sourceLocaleIdentifier, *target, VoiceFidelityMode::polished);
  } else {
    finalize(std::move(text), VoiceFidelityMode::polished);
  }
}

void VoiceAppModel::beginTranslation(std::string text, std::string sourceLocaleIdentifier,
                                     std::string targetLocaleIdentifier, VoiceFidelityMode fallbackFidelityMode) {
  recordHandOff(TranslationHandOff{text, sourceLocaleIdentifier, targetLocaleIdentifier, fallbackFidelityMode});
  if (text.empty()) {
    fail(VoiceL10n::format("No speech was recognized."));
    return;
  }
  const VoiceMeaningLockReport carried = meaningLockReport_;
  auto tokens = tokenValues(meaningLockTokenPolicy_, text);
  const auto modelFile = modelFileForStep();
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Processing{}));
  showProcessingOverlay();
  const Uuid generation = beginModelStep();
  const std::uint64_t startedAt = uptimeNanoseconds();
  const auto report = [carried, count = static_cast<int>(tokens.size())](VoiceMeaningLockAIDecision decision) {
    return VoiceMeaningLockReport{count, carried.replacementCount, carried.invalidReplacementRuleCount,
                                  carried.wasRejectedForOutputLimit, decision};
  };

  std::weak_ptr<VoiceAppModel*> weak = alive_;
  polishTimeoutTask_ = executor_.postAfter(
      std::chrono::seconds(kTranslationSeconds),
      [weak, generation, modelFile, startedAt, report, text, fallbackFidelityMode] {
        auto self = weak.lock();
        if (!self || !(*self)->endModelStep(generation)) return;
        VoiceAppModel& m = **self;
        m.finalTranscript_ = text;
        m.meaningLockReport_ = report(VoiceMeaningLockAIDecision::rejected);
        m.detailMessage_ = VoiceL10n::format("Local translation exceeded 45 seconds, so the original text was used.");
        if (modelFile) {
          m.recordGemmaRuntimeFailure(VoiceL10n::format(
              "Gemma 4 stopped during translation. The original text was kept, and Gemma is no longer shown as "
              "active."));
        }
        m.logLatency("translation_timeout", startedAt);
        m.changed.emit();
        // The caller's mode: an untranslated raw dictation keeps its surrounding whitespace.
        m.finalize(text, fallbackFidelityMode);
      });

  const TaskHandle task = TaskHandle::make();
  polishTask_ = task;
  auto reply = [weak, task, generation, modelFile, startedAt, report,
                text](std::expected<std::string, std::string> result) {
    auto self = weak.lock();
    if (!self || task.isCancelled() || (*self)->polishGeneration_ != generation) return;
    VoiceAppModel& m = **self;
    if (result) {
      if (m.translationSafetyPolicy_.evaluate(text, *result).isAccepted()) {
        m.finalTranscript_ = *result;
        m.meaningLockReport_ = report(VoiceMeaningLockAIDecision::accepted);
        m.detailMessage_ = VoiceL10n::format("Local translation passed protected-token verification.");
      } else {
        m.finalTranscript_ = text;
        m.meaningLockReport_ = report(VoiceMeaningLockAIDecision::rejected);
        m.detailMessage_ = VoiceL10n::format("The translation changed protected content, so the original text was used.");
      }
    } else {
      if (modelFile) m.recordGemmaRuntimeFailure(result.error());
      m.finalTranscript_ = text;
      m.meaningLockReport_ = report(VoiceMeaningLockAIDecision::rejected);
      m.detailMessage_ =
          VoiceL10n::format("Local translation was unavailable, so the original text was used: %@", result.error());
    }
    if (!m.endModelStep(generation)) return;
    m.logLatency("translation", startedAt);
    m.changed.emit();
    // Always `clean` after an answer, so a translated or refused text is trimmed.
    m.finalize(m.finalTranscript_, VoiceFidelityMode::clean);
  };
  polishService_->translate(std::move(text), std::move(sourceLocaleIdentifier), std::move(targetLocaleIdentifier),
                            std::move(tokens), modelFile, std::move(reply), polishStop_.get_token());
}

}  // namespace kiv
