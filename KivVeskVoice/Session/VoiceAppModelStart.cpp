// Starting a capture: the ordered checks, the engine choice, the frozen session settings, the
// insertion target and the engine start with its callbacks.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "KivVeskVoice/Whisper/WhisperSessionStartDecision.h"
#include "common/Overloaded.h"
#include "common/TextUnits.h"
#include "conductorcore/ConductorIntentNormalizer.h"
#include "textcore/SafetyText.h"
#include "textcore/TextBoundaries.h"
#include "textcore/VoiceL10n.h"

#include <unordered_set>

namespace kiv {

namespace {

constexpr std::size_t kMaximumRecognitionTerms = 100;
constexpr std::size_t kMaximumDictionaryTermScalars = 64;

constexpr const char* kAutomaticDetectionRequiresWhisper =
    "Automatic detection requires Whisper. Choose a Whisper model in Local AI, or use Fixed language.";
// The overlay shows at most this many scalars of a notice.
constexpr std::size_t kOverlayNoticeScalars = 96;
constexpr const char* kNoSpeechModel = "No speech model is installed. Download one in Local AI, then try again.";
constexpr const char* kProtectedField = "Voice input is disabled for password and protected fields.";
// How long the listening overlay waits for the field's application to answer the capture.
constexpr std::chrono::milliseconds kListeningOverlayWait{200};
constexpr const char* kSecurityStatusUnavailable =
    "The target’s security status could not be verified, so dictation did not start.";

}  // namespace

std::vector<std::string> VoiceAppModel::personalDictionaryTerms() const {
  std::vector<std::string> terms;
  std::unordered_set<std::string> seen;
  const std::string& text = settings_.personalDictionaryText;
  auto take = [&](std::string_view piece) {
    piece = safety_text::trimWhitespaceAndNewlines(piece);
    // Too long a piece is dropped, never cut.
    if (piece.empty() || safety_text::scalarCountUpTo(piece, kMaximumDictionaryTermScalars) > kMaximumDictionaryTermScalars) return;
    if (seen.insert(std::string(piece)).second) terms.emplace_back(piece);
  };
  std::size_t start = 0, pos = 0;
  while (pos < text.size() && terms.size() < kMaximumRecognitionTerms) {
    const std::size_t at = pos;
    const char32_t scalar = decodeScalar(text, pos);
    if (scalar == U',' || isNewlineScalar(scalar)) {
      take(std::string_view(text).substr(start, at - start));
      start = pos;
    }
  }
  if (terms.size() < kMaximumRecognitionTerms) take(std::string_view(text).substr(start));
  return terms;
}

std::vector<std::string> VoiceAppModel::recognitionTerms(VoiceInteractionMode mode) const {
  std::vector<std::string> candidates;
  if (mode == VoiceInteractionMode::conductor) {
    candidates = ConductorActionCatalog::recognitionTerms(env_.conductor.shortcutNamesText(),
                                                          env_.conductor.contextRoutines());
    for (auto term : ConductorActionCatalog::builtInRecognitionTerms) candidates.emplace_back(term);
  }
  for (auto& term : personalDictionaryTerms()) candidates.push_back(std::move(term));

  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (auto& candidate : candidates) {
    if (kept.size() == kMaximumRecognitionTerms) break;
    auto normalized = ConductorIntentNormalizer::normalize(candidate);
    if (normalized.empty() || !seen.insert(std::move(normalized)).second) continue;
    kept.push_back(std::move(candidate));
  }
  return kept;
}

std::optional<VoiceAppModel::SpeechEngineSnapshot> VoiceAppModel::chooseEngine() {
  using Snapshot = SpeechEngineSnapshot;
  if (auto native = env_.nativeASR.selectedEngineTitle()) {
    if (settings_.inputLanguageMode != VoiceInputLanguageMode::fixed) {
      showRetryableStartNotice(VoiceL10n::format(kAutomaticDetectionRequiresWhisper));
      return std::nullopt;
    }
    if (!settings_.selectedLanguageIdentifier.starts_with("ja")) {
      showRetryableStartNotice(VoiceL10n::format(
          "These experimental engines currently support Japanese input only. Select Japanese or switch to Whisper."));
      return std::nullopt;
    }
    auto ready = env_.nativeASR.readyURL();
    if (!ready || env_.nativeASR.isWorking()) {
      showRetryableStartNotice(env_.nativeASR.status());
      return std::nullopt;
    }
    return Snapshot{Snapshot::Native{*native, *ready}};
  }

  const WhisperModelID selected = env_.whisperModelManager.selectedModelID();
  const auto decision = WhisperSessionStartDecision::derive(
      env_.whisperModelManager.modelURL(selected), env_.whisperModelManager.state(selected),
      env_.whisperService.runtimeState(), env_.whisperModelManager.descriptor(selected).fileName);
  using D = WhisperSessionStartDecision;
  return std::visit(
      Overloaded{
          [&](const D::UseWhisper& use) -> std::optional<Snapshot> {
            voiceSessionLogger().info("start_engine=whisper model_id=%s", std::string(rawValue(selected)).c_str());
            return Snapshot{Snapshot::Whisper{use.modelURL, selected}};
          },
          [&](const D::UseApple&) -> std::optional<Snapshot> {
            // Where no system recognizer exists, the next step is a speech model, not a retry.
            if (needsSpeechModel()) {
              voiceSessionLogger().notice("start_block=no_speech_model");
              showRetryableStartNotice(VoiceL10n::format(kNoSpeechModel));
              return std::nullopt;
            }
            if (settings_.inputLanguageMode != VoiceInputLanguageMode::fixed) {
              showRetryableStartNotice(VoiceL10n::format(kAutomaticDetectionRequiresWhisper));
              return std::nullopt;
            }
            voiceSessionLogger().info("start_engine=apple on_device=%s", settings_.onDeviceOnly ? "true" : "false");
            return Snapshot{Snapshot::Apple{settings_.onDeviceOnly}};
          },
          [&](const D::Preparing&) -> std::optional<Snapshot> {
            voiceSessionLogger().notice("start_block=whisper_preparing");
            showRetryableStartNotice(
                VoiceL10n::format("Preparing the selected Whisper model. Try voice input again in a moment."));
            return std::nullopt;
          },
          [&](const D::CannotLoad& failure) -> std::optional<Snapshot> {
            // Said before the microphone opens: nothing is recorded that could not be recognized.
            // Local AI says what to do; a model verified again or chosen anew is loaded again.
            voiceSessionLogger().notice("start_block=whisper_cannot_load");
            showRetryableStartNotice(failure.message);
            return std::nullopt;
          },
          [&](const D::Downloading&) -> std::optional<Snapshot> {
            voiceSessionLogger().notice("start_block=whisper_downloading");
            showRetryableStartNotice(VoiceL10n::format(
                "The selected Whisper model is still downloading. Voice input will be ready after verification."));
            return std::nullopt;
          },
          [&](const D::Failed& failed) -> std::optional<Snapshot> {
            voiceSessionLogger().error("start_block=whisper_verification_failed");
            // With nothing else to recognize speech, the way forward is a model that can be
            // verified, not an error with no next step; what went wrong with this one (a file
            // that failed its check and was removed) comes first where the overlay can show it
            // whole. A download that failed brought no file: no model is installed, as in a
            // fresh home, and why the download failed stays in Local AI.
            if (needsSpeechModel()) {
              const WhisperModelState state = env_.whisperModelManager.state(selected);
              const auto* rejected = std::get_if<WhisperModelState::Failed>(&state.value);
              const std::string withReason = VoiceL10n::format("%@ Get one in Local AI.", failed.message);
              showRetryableStartNotice(rejected && rejected->fileRejected &&
                                               scalarCount(withReason) <= kOverlayNoticeScalars
                                           ? withReason
                                           : VoiceL10n::format(kNoSpeechModel));
              return std::nullopt;
            }
            fail(VoiceL10n::format("The selected Whisper model could not be verified: %@", failed.message));
            return std::nullopt;
          },
      },
      decision.value);
}

void VoiceAppModel::discardVisibleResult() {
  insertionService_->discardUndo();
  canUndo_ = false;
  resultNeedsInsertion_ = false;
  rawTranscript_.clear();
  finalTranscript_.clear();
  readyUsage_.reset();
  liveTranscript_.clear();
  detailMessage_.clear();
  dictationReleasedAt_.reset();
  detectedInputLanguageIdentifier_.reset();
  detectedLanguageNeedsReview_ = false;
  overlayController_->state().setDetectedLanguageName(std::nullopt);
  meaningLockReport_ = VoiceMeaningLockReport{};
}

void VoiceAppModel::startDictation() {
  // Blocked starts change nothing at all.
  if (isInsertionInFlight_) return;
  if (!voiceSessionMayStart()) return;

  // Every later refusal starts from an empty result.
  pendingMessagePresentation_ = VoiceMessagePresentation{};
  conversations().stop();
  usageSessionID_.reset();
  usageStartedAt_.reset();
  deferredPushToTalkCompletion_.reset();
  overlayDismissalTimer_.cancel();
  cancelTasks({&polishTask_, &polishTimeoutTask_, &conductorPlanningTask_, &conductorTimeoutTask_});
  polishGeneration_.reset();
  conductorGeneration_.reset();
  env_.conductor.clear();
  discardVisibleResult();
  changed.emit();

  if (settings_.inputLanguageMode == VoiceInputLanguageMode::preferred && settings_.preferredInputLanguages.empty()) {
    showRetryableStartNotice(VoiceL10n::format("Select at least one preferred language."));
    return;
  }

  auto engine = chooseEngine();
  if (!engine) return;
  const auto* apple = std::get_if<SpeechEngineSnapshot::Apple>(&engine->value);
  const bool usesAppleNetwork = apple && !apple->onDeviceOnly;

  if (microphonePermission_ != VoicePermissionState::authorized) {
    fail(VoiceL10n::format("Microphone permission is required."));
    return;
  }
  // The local engines need no speech-recognition permission.
  if (apple && speechPermission_ != VoicePermissionState::authorized) {
    fail(VoiceL10n::format("Speech Recognition permission is required."));
    return;
  }

  const bool conductor = interactionMode_ == VoiceInteractionMode::conductor;
  if (conductor && usesAppleNetwork) {
    fail(VoiceL10n::format("Conductor requires on-device speech recognition. Nothing was recorded or run."));
    publish(interactionMode_, VoiceInteractionMode::dictation);
    return;
  }
  if (conductor) env_.conductor.capturePotentialContextTarget();

  // The target plan: network dictation captures and verifies its field before any audio is
  // taken; a local dictation captures it once the engine runs; a spoken command has none.
  const bool captureBeforeStart = !conductor && usesAppleNetwork;
  forgetTarget();
  if (captureBeforeStart) {
    captureTarget([engine = *engine](VoiceAppModel& m, CaptureAnswer captured, TargetCapture&) {
      if (!captured) {
        const auto& error = captured.error();
        if (error.is<TextInsertionServiceError::SecureOrProtectedField>()) {
          insertionLogger().notice("Refused the focused field at the press reason=secure_or_protected_field");
          m.fail(VoiceL10n::format(kProtectedField));
        } else if (error.is<TextInsertionServiceError::SecurityStatusUnavailable>()) {
          insertionLogger().notice("Refused the focused field at the press reason=security_status_unknown");
          m.fail(VoiceL10n::format(kSecurityStatusUnavailable));
        } else {
          insertionLogger().notice("Initial target capture unavailable reason=%s", insertionFailureCode(error).c_str());
          m.fail(VoiceL10n::format(
              "Apple network recognition requires a verified non-sensitive target. Focus the target field and hold "
              "%@ while speaking.",
              m.pushToTalkShortcutDisplayName_));
        }
        return;
      }
      m.pendingTarget_ = std::move(*captured);
      m.publish(m.accessibilityPermission_, VoicePermissionState::authorized);
      m.startCapture(engine);
    });
    return;
  }
  startCapture(*engine);
}

void VoiceAppModel::startCapture(const SpeechEngineSnapshot& engine) {
  const auto* apple = std::get_if<SpeechEngineSnapshot::Apple>(&engine.value);
  const bool usesAppleNetwork = apple && !apple->onDeviceOnly;
  const bool conductor = interactionMode_ == VoiceInteractionMode::conductor;
  const bool captureAfterStart = !conductor && !usesAppleNetwork;
  SessionSnapshot session;
  const bool fixed = settings_.inputLanguageMode == VoiceInputLanguageMode::fixed;
  session.localeIdentifier = fixed ? settings_.selectedLanguageIdentifier : "auto";
  if (settings_.inputLanguageMode == VoiceInputLanguageMode::preferred) {
    for (const auto& identifier : settings_.preferredInputLanguages) {
      if (auto option = VoiceLocaleOption::option(identifier)) session.preferredLanguageCodes.push_back(option->whisperCode);
    }
  }
  session.interactionMode = interactionMode_;
  session.fidelityMode = settings_.fidelityMode;
  session.speechEngine = engine;
  session.routeGuardEnabled = settings_.routeGuardEnabled;
  // No hint terms leave the machine with network recognition.
  if (!usesAppleNetwork) session.contextualStrings = recognitionTerms(interactionMode_);
  session.replacementRulesText = settings_.replacementRulesText;
  session.customInstructionsText = settings_.customInstructionsText;
  session.translationTarget = settings_.translationTarget;
  if (settings_.fidelityMode == VoiceFidelityMode::raw) {
    session.messageStyle = VoiceMessageStyle::unchanged;
  } else {
    std::optional<std::string> frontmost;
    if (env_.workspace) {
      if (auto app = env_.workspace->frontmostApplication()) frontmost = app->bundleIdentifier;
    }
    session.messageStyle =
        VoiceMessagePresentation::resolvedStyle(settings_.messageStyle, settings_.messageStyleLineOnly, frontmost);
  }
  session.emojiCommandsEnabled = settings_.emojiCommandsEnabled;

  // A held key (or the Conductor key) ends this capture on release, for its whole length.
  const bool holdStarted = activePushToTalkMode_.has_value() || conductor;
  startGemmaPrewarmIfNeeded(session);
  if (!conductor) {
    usageSessionID_ = Uuid::random();
    usageStartedAt_ = usageClockNow();
  }

  if (auto started = startEngine(session, holdStarted); !started) {
    const PlatformError reported = platformError(started.error());
    voiceSessionLogger().error("start_failure domain=%s code=%lld", reported.domain.c_str(),
                               static_cast<long long>(reported.code));
    cancelActiveEngine();
    forgetTarget();
    fail(errorDescription(started.error()));
    return;
  }

  activeRecognitionEngine_ = apple ? ActiveRecognitionEngine::apple : ActiveRecognitionEngine::whisper;
  publish(sessionState_, VoiceSessionState(VoiceSessionState::Listening{}));

  if (!usesAppleNetwork) {
    // Network recognition checked its route before any audio flowed.
    if (auto route = verifyCurrentRoute(session.routeGuardEnabled); !route) {
      cancelActiveEngine();
      fail(routeGuardErrorDescription(route.error()));
      return;
    }
  }

  if (captureAfterStart) {
    // The field is asked while the engine already records; when its application is slow to
    // answer, the answer comes in a later turn and the recording goes on meanwhile.
    auto started = std::make_shared<bool>(false);
    captureTarget([holdStarted, started](VoiceAppModel& m, CaptureAnswer captured, TargetCapture& capture) {
      m.takeStartTarget(std::move(captured), capture, holdStarted, *started);
    });
    *started = true;
    // Refused in this very turn.
    if (!sessionState_.is(VoiceSessionState::Case::listening)) return;
  }

  startRouteMonitor();
  startCloudTargetMonitor(usesAppleNetwork);
  startDictationTimeout();
  // The overlay says whether the text will be inserted, so it waits for the field's answer,
  // which normally comes within milliseconds; a slow application gets it shown meanwhile.
  if (!targetCapture_) {
    showListeningOverlay(holdStarted);
    return;
  }
  listeningOverlayTask_ = executor_.postAfter(kListeningOverlayWait, [weak = std::weak_ptr<VoiceAppModel*>(alive_),
                                                                      holdStarted] {
    auto self = weak.lock();
    if (!self) return;
    VoiceAppModel& m = **self;
    m.listeningOverlayTask_ = {};
    if (m.targetCapture_ && m.sessionState_.is(VoiceSessionState::Case::listening)) m.showListeningOverlay(holdStarted);
  });
}

std::expected<void, VoiceRecognitionFailure> VoiceAppModel::startEngine(const SessionSnapshot& session,
                                                                        bool holdStarted) {
  std::weak_ptr<VoiceAppModel*> weak = alive_;
  auto check = [weak, session]() -> std::expected<void, PlatformError> {
    auto self = weak.lock();
    if (!self) return std::unexpected(routeGuardPlatformError(VoiceRouteGuardError::routeUnknown));
    return (*self)->beforeCapture(session);
  };
  auto whisperCompletion = [weak, session](WhisperRecognitionService::Result result) {
    if (auto self = weak.lock()) (*self)->completeWhisperRecognition(std::move(result), session);
  };

  return std::visit(
      Overloaded{
          [&](const SpeechEngineSnapshot::Apple& apple) -> std::expected<void, VoiceRecognitionFailure> {
            if (!speechService_) return std::unexpected(VoiceRecognitionError(VoiceRecognitionError::RecognizerUnavailable{}));
            auto onPartial = [weak, holdStarted](const std::string& text) {
              auto self = weak.lock();
              if (!self) return;
              (*self)->publish((*self)->liveTranscript_, text);
              (*self)->showListeningOverlay(holdStarted);
            };
            auto completion = [weak, session](SpeechRecognitionService::Result result) {
              auto self = weak.lock();
              if (!self) return;
              if (result) {
                (*self)->completeRecognition(std::move(*result), session);
              } else {
                (*self)->completeRecognition(std::unexpected(whisperFailure(result.error())), session);
              }
            };
            return speechService_->start(session.localeIdentifier, apple.onDeviceOnly, session.contextualStrings,
                                         check, std::move(onPartial), std::move(completion));
          },
          [&](const SpeechEngineSnapshot::Whisper& whisper) -> std::expected<void, VoiceRecognitionFailure> {
            if (!env_.whisperRecognition) {
              return std::unexpected(VoiceRecognitionError(VoiceRecognitionError::RecognizerUnavailable{}));
            }
            auto started = env_.whisperRecognition->start(whisper.modelURL, session.localeIdentifier,
                                                          session.contextualStrings, session.preferredLanguageCodes,
                                                          check, {}, whisperCompletion);
            if (!started) return std::unexpected(started.error());
            return {};
          },
          [&](const SpeechEngineSnapshot::Native& native) -> std::expected<void, VoiceRecognitionFailure> {
            if (!env_.whisperRecognition) {
              return std::unexpected(VoiceRecognitionError(VoiceRecognitionError::RecognizerUnavailable{}));
            }
            // The native engine reuses the Whisper capture path; the worker transcribes.
            auto transcriber = [&manager = env_.nativeASR, engine = native.engine, directory = native.modelURL](
                                   std::vector<float> samples, WhisperRecognitionService::TranscriberReply reply) {
              manager.transcribe(engine, directory, std::move(samples), std::move(reply));
            };
            auto started =
                env_.whisperRecognition->start(native.modelURL, session.localeIdentifier, session.contextualStrings,
                                               {}, check, std::move(transcriber), whisperCompletion);
            if (!started) return std::unexpected(started.error());
            return {};
          },
      },
      session.speechEngine.value);
}

std::expected<void, PlatformError> VoiceAppModel::beforeCapture(const SessionSnapshot& session) {
  const auto* apple = std::get_if<SpeechEngineSnapshot::Apple>(&session.speechEngine.value);
  if (!apple || apple->onDeviceOnly) return {};
  // No audio reaches the network before the field is verified a second time and the route
  // has passed its check.
  if (!pendingTarget_) {
    return std::unexpected(insertionPlatformError(TextInsertionServiceError::SecurityStatusUnavailable{}));
  }
  if (auto verified = insertionService_->verifyFocusedTargetNow(pendingTarget_); !verified) {
    return std::unexpected(insertionPlatformError(verified.error()));
  }
  if (auto route = verifyCurrentRoute(session.routeGuardEnabled); !route) {
    return std::unexpected(routeGuardPlatformError(route.error()));
  }
  return {};
}

void VoiceAppModel::takeStartTarget(CaptureAnswer captured, TargetCapture& capture, bool holdStarted, bool late) {
  if (captured) {
    pendingTarget_ = std::move(*captured);
    publish(accessibilityPermission_, VoicePermissionState::authorized);
  } else if (captured.error().is<TextInsertionServiceError::SecureOrProtectedField>()) {
    // Nothing said toward a password field is kept: the engine stops, and a result that was
    // already waiting for this target is dropped with it.
    insertionLogger().notice("Refused the focused field at the press reason=secure_or_protected_field");
    if (capture.waitingText) finalTranscript_.clear();
    cancelActiveEngine();
    fail(VoiceL10n::format(kProtectedField));
    return;
  } else if (captured.error().is<TextInsertionServiceError::SecurityStatusUnavailable>()) {
    if (capture.waitingText) finalTranscript_.clear();
    cancelActiveEngine();
    insertionLogger().notice("Refused the focused field at the press reason=security_status_unknown");
    fail(VoiceL10n::format(kSecurityStatusUnavailable));
    return;
  } else {
    // Only the automatic insertion is lost: the result will wait, ready, for the user.
    insertionLogger().notice("Post-capture target unavailable reason=%s",
                             insertionFailureCode(captured.error()).c_str());
    publish(detailMessage_, captured.error().errorDescription());
  }
  // The result was ready first: it goes where it would have gone had the answer come at once.
  if (capture.waitingText) {
    deliverFinalText(std::move(*capture.waitingText), std::move(capture.waitingUsage));
    return;
  }
  if (!late) return;
  cancelTasks({&listeningOverlayTask_});
  // The listening overlay says whether the text will be inserted.
  if (sessionState_.is(VoiceSessionState::Case::listening)) showListeningOverlay(holdStarted);
}

void VoiceAppModel::showListeningOverlay(bool holdStarted) {
  VoiceOverlayListeningIntent intent = VoiceOverlayListeningIntent::releaseForResult;
  if (interactionMode_ == VoiceInteractionMode::conductor) {
    intent = VoiceOverlayListeningIntent::releaseToReview;
  } else if (pendingTarget_) {
    intent = VoiceOverlayListeningIntent::releaseToInsert;
  }
  overlayController_->show(VoiceSessionState::Listening{}, "", VoiceOverlayPresentation::standard, std::nullopt,
                           std::nullopt,
                           holdStarted ? VoiceOverlayCaptureControl::releaseShortcut
                                       : VoiceOverlayCaptureControl::clickToStop,
                           intent);
}

}  // namespace kiv
