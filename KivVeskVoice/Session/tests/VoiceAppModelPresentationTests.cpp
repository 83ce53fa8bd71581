// The values the views derive from the controller: each rule's first-match order, as tables.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "KivVeskVoice/Speech/VoiceLocaleOption.h"

namespace kiv {
namespace {

using namespace testbed;
using Outcome = ConductorActionOutcome;
using C = VoiceSessionState::Case;

VoiceSessionState stateOf(C c) {
  switch (c) {
    case C::failed: return VoiceSessionState::failed("Microphone unavailable");
    case C::idle: return VoiceSessionState::Idle{};
    case C::listening: return VoiceSessionState::Listening{};
    case C::processing: return VoiceSessionState::Processing{};
    case C::ready: return VoiceSessionState::Ready{};
    case C::inserted: return VoiceSessionState::Inserted{};
    case C::submittedUnconfirmed: return VoiceSessionState::SubmittedUnconfirmed{};
  }
  return {};
}

class Presentation : public SessionTestbed {
 protected:
  void SetUp() override {
    model = make();
    peer = std::make_unique<VoiceAppModelTestPeer>(*model);
  }
  // The speech engine the controller sees: a native engine, an installed Whisper model
  // (ready in the runtime or not), or neither.
  void selectNative(bool ready) {
    nativeASR.engine = "Parakeet";
    if (ready) nativeASR.ready = "/models/parakeet";
  }
  void installWhisper(bool loaded) {
    whisperModels.files[WhisperModelID::recommended] = "/models/small.bin";
    if (loaded) whisperRuntime.state = WhisperRuntimeState::Ready{"/models/small.bin"};
  }

  std::unique_ptr<VoiceAppModel> model;
  std::unique_ptr<VoiceAppModelTestPeer> peer;
};

TEST_F(Presentation, IsBusyWhileCapturingProcessingPlanningExecutingOrConfirming) {
  for (C c : {C::failed, C::idle, C::listening, C::processing, C::ready, C::inserted, C::submittedUnconfirmed}) {
    peer->sessionState() = stateOf(c);
    EXPECT_EQ(model->isBusy(), c == C::listening || c == C::processing) << static_cast<int>(c);
  }
  peer->sessionState() = VoiceSessionState::Idle{};
  conductor.planning = true;
  EXPECT_TRUE(model->isBusy());
  conductor.planning = false;
  conductor.executing = true;
  EXPECT_TRUE(model->isBusy());
  conductor.executing = false;
  peer->isConductorConfirmationInFlight() = true;
  EXPECT_TRUE(model->isBusy());
  peer->isConductorConfirmationInFlight() = false;
  conductor.pending = true;  // a plan waiting for review is not work in progress
  EXPECT_FALSE(model->isBusy());
}

TEST_F(Presentation, TitleAndSymbolOfEachSessionState) {
  struct Row {
    C state;
    const char* title;
    const char* symbol;
  };
  const Row rows[] = {
      {C::idle, "Ready", "mic.circle"},
      {C::listening, "Listening…", "waveform.circle.fill"},
      {C::processing, "Processing…", "sparkles"},
      {C::ready, "Dictation complete", "text.cursor"},
      {C::inserted, "Inserted", "checkmark.circle.fill"},
      {C::submittedUnconfirmed, "Insertion submitted — verify the field", "questionmark.diamond.fill"},
      {C::failed, "Error", "exclamationmark.triangle.fill"},
  };
  for (const auto& row : rows) {
    peer->sessionState() = stateOf(row.state);
    EXPECT_EQ(model->sessionDisplayTitle(), row.title);
    EXPECT_EQ(model->sessionDisplaySystemImage(), row.symbol) << row.title;
  }
}

TEST_F(Presentation, ReceiptDecidesTitleAndSymbolWhateverTheState) {
  struct Row {
    Outcome outcome;
    const char* title;
    const char* symbol;
  };
  const Row rows[] = {
      {Outcome::launched, "Application launched", "checkmark.circle.fill"},
      {Outcome::handedOff, "Handed to system connector", "arrow.up.forward.circle.fill"},
      {Outcome::completed, "Shortcut command completed", "checkmark.circle.fill"},
      {Outcome::failed, "Action failed", "xmark.circle.fill"},
      {Outcome::timedOut, "Completion not confirmed", "clock.badge.exclamationmark.fill"},
      {Outcome::blocked, "Action blocked", "hand.raised.circle.fill"},
      {Outcome::cancelled, "Action cancelled", "minus.circle.fill"},
  };
  for (C c : {C::idle, C::failed, C::inserted, C::ready}) {
    peer->sessionState() = stateOf(c);
    for (const auto& row : rows) {
      conductor.outcome = row.outcome;
      EXPECT_EQ(model->sessionDisplayTitle(), row.title);
      EXPECT_EQ(model->sessionDisplaySystemImage(), row.symbol) << row.title;
    }
  }
}

TEST_F(Presentation, TitleAndSymbolFirstMatchOrder) {
  struct Row {
    const char* name;
    C state;
    bool needsInsertion;
    bool pendingPlan;
    std::optional<Outcome> receipt;
    const char* title;
    const char* symbol;
  };
  const Row rows[] = {
      // Rule 1 of the title only: the symbol goes on to the plan or the receip
      {"text ready beats plan", C::ready, true, true, Outcome::failed, "Text ready — not inserted", "checkmark.shield"},
      {"text ready beats receipt", C::ready, true, false, Outcome::failed, "Text ready — not inserted",
       "xmark.circle.fill"},
      {"text ready alone", C::ready, true, false, std::nullopt, "Text ready — not inserted", "text.cursor"},
      // Waiting insertion counts only in the ready state.
      {"needs insertion while idle", C::idle, true, false, std::nullopt, "Ready", "mic.circle"},
      {"plan beats receipt", C::idle, false, true, Outcome::blocked, "Action ready — review required",
       "checkmark.shield"},
      {"plan beats state", C::failed, false, true, std::nullopt, "Action ready — review required", "checkmark.shield"},
      {"receipt beats state", C::listening, false, false, Outcome::cancelled, "Action cancelled", "minus.circle.fill"},
      {"ready without waiting text", C::ready, false, false, std::nullopt, "Dictation complete", "text.cursor"},
  };
  for (const auto& row : rows) {
    peer->sessionState() = stateOf(row.state);
    peer->resultNeedsInsertion() = row.needsInsertion;
    conductor.pending = row.pendingPlan;
    conductor.outcome = row.receipt;
    EXPECT_EQ(model->sessionDisplayTitle(), row.title) << row.name;
    EXPECT_EQ(model->sessionDisplaySystemImage(), row.symbol) << row.name;
  }
}

TEST_F(Presentation, CurrentLanguageName) {
  model->setSelectedLanguageIdentifier("de-DE");
  EXPECT_EQ(model->currentLanguageName(), VoiceLocaleOption::option("de-DE")->localizedName(locale));
  model->setInputLanguageMode(VoiceInputLanguageMode::automatic);
  EXPECT_EQ(model->currentLanguageName(), "Automatic language detection");
  model->setInputLanguageMode(VoiceInputLanguageMode::preferred);
  EXPECT_EQ(model->currentLanguageName(), "Prefer my languages");
  // A selected language missing from the supported list shows its raw identifier.
  model->setInputLanguageMode(VoiceInputLanguageMode::fixed);
  peer->settings().selectedLanguageIdentifier = "tlh-QO";
  EXPECT_EQ(model->currentLanguageName(), "tlh-QO");
}

TEST_F(Presentation, LocalAIEngineTitleOfEachRuntimeState) {
  const std::pair<GemmaRuntimeState, const char*> rows[] = {
      {GemmaRuntimeState::Unavailable{}, "Apple on-device AI"},
      {GemmaRuntimeState::Verified{}, "Gemma 4 E2B · verified"},
      {GemmaRuntimeState::Loading{}, "Gemma 4 E2B · loading"},
      {GemmaRuntimeState::Active{}, "Gemma 4 E2B"},
      {GemmaRuntimeState::LoadFailed{"out of memory"}, "Apple on-device AI · Gemma 4 load failed"},
  };
  for (const auto& [state, title] : rows) {
    peer->gemmaRuntimeState() = state;
    EXPECT_EQ(model->localAIEngineTitle(), title);
  }
}

TEST_F(Presentation, SpeechEngineTitleAndLocality) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    bool onDeviceOnly;
    const char* title;
    bool isLocal;
    bool usesNetwork;
  };
  const Row rows[] = {
      {"system recognizer, on device", [] {}, true, "Apple on-device speech", true, false},
      {"system recognizer, network", [] {}, false, "Apple Speech", false, true},
      // A selected model whose file is not downloaded is not active.
      {"whisper selected, not downloaded",
       [this] { whisperModels.files[WhisperModelID::fast] = "/models/base.bin"; }, false,
       "Apple Speech", false, true},
      // "Loading" only while a load of the selected file runs.
      {"whisper installed, loading",
       [this] {
         installWhisper(false);
         whisperRuntime.state = WhisperRuntimeState::Loading{"/models/small.bin"};
       },
       false, "Whisper · Recommended · loading", true, false},
      {"whisper installed, nothing loaded yet", [this] { installWhisper(false); }, false,
       "Whisper · Recommended · not loaded", true, false},
      {"whisper runtime ready with another file",
       [this] {
         installWhisper(false);
         whisperRuntime.state = WhisperRuntimeState::Ready{"/models/base.bin"};
       },
       false, "Whisper · Recommended · not loaded", true, false},
      {"whisper file that cannot be loaded",
       [this] {
         installWhisper(false);
         whisperRuntime.state = WhisperRuntimeState::Failed{"/models/small.bin", "cannot load", true};
       },
       false, "Whisper · Recommended · could not be loaded", true, false},
      {"whisper transcription failed with the model loaded",
       [this] {
         installWhisper(false);
         whisperRuntime.state = WhisperRuntimeState::Failed{"/models/small.bin", "code -6", false};
       },
       false, "Whisper · Recommended · not loaded", true, false},
      {"whisper active", [this] { installWhisper(true); }, false, "Whisper · Recommended · active", true,
       false},
      {"native beats whisper",
       [this] {
         installWhisper(true);
         selectNative(false);
       },
       false, "Parakeet", true, false},
      {"native beats a whisper file that cannot be loaded",
       [this] {
         installWhisper(false);
         whisperRuntime.state = WhisperRuntimeState::Failed{"/models/small.bin", "cannot load", true};
         selectNative(true);
       },
       false, "Parakeet", true, false},
  };
  for (const auto& row : rows) {
    nativeASR.engine.reset();
    nativeASR.ready.reset();
    whisperModels.files.clear();
    whisperRuntime.state = {};
    row.arrange();
    model->setOnDeviceOnly(row.onDeviceOnly);
    EXPECT_EQ(model->speechRecognitionEngineTitle(), row.title) << row.name;
    EXPECT_EQ(model->effectiveSpeechIsLocal(), row.isLocal) << row.name;
    EXPECT_EQ(model->effectiveSpeechUsesAppleNetwork(), row.usesNetwork) << row.name;
    // The failure the status and Local AI show is the one the engine line names.
    const bool cannotLoad = std::string_view(row.title).ends_with("could not be loaded");
    EXPECT_EQ(model->speechModelLoadFailure(), cannotLoad ? std::optional<std::string>("cannot load") : std::nullopt)
        << row.name;
  }
}

TEST_F(Presentation, SpeechPermissionMattersOnlyForTheSystemRecognizer) {
  for (auto permission : {VoicePermissionState::notDetermined, VoicePermissionState::denied,
                          VoicePermissionState::authorized}) {
    peer->speechPermission() = permission;
    nativeASR.engine.reset();
    whisperModels.files.clear();
    EXPECT_EQ(model->effectiveSpeechPermissionIsAuthorized(), permission == VoicePermissionState::authorized);
    installWhisper(false);
    EXPECT_TRUE(model->effectiveSpeechPermissionIsAuthorized());
    whisperModels.files.clear();
    selectNative(false);
    EXPECT_TRUE(model->effectiveSpeechPermissionIsAuthorized());
  }
}

TEST_F(Presentation, RecognitionLanguageGuidance) {
  const std::string automatic =
      "Automatic detection requires a downloaded Whisper model. Short speech can be misdetected. Fixed language "
      "remains available; no automatic cloud fallback.";
  const std::string native = "This engine currently supports Japanese only. Select Whisper to use other input languages.";
  const std::string whisper =
      "Whisper supports 99 input languages locally. Choose the language you speak; this does not enable translation.";
  const std::string apple =
      "Apple Speech availability depends on your Mac and language. For all 99 input languages, download and select a "
      "Whisper model in Local AI.";
  EXPECT_EQ(model->recognitionLanguageGuidance(), apple);
  installWhisper(false);
  EXPECT_EQ(model->recognitionLanguageGuidance(), whisper);
  selectNative(true);
  EXPECT_EQ(model->recognitionLanguageGuidance(), native);
  // The mode comes first, whatever the engine.
  for (auto mode : {VoiceInputLanguageMode::automatic, VoiceInputLanguageMode::preferred}) {
    model->setInputLanguageMode(mode);
    EXPECT_EQ(model->recognitionLanguageGuidance(), automatic);
  }
}

TEST_F(Presentation, SelectedLanguageSpeechAvailabilityFirstMatchOrder) {
  struct Row {
    const char* name;
    VoiceInputLanguageMode mode;
    std::vector<std::string> preferred;
    std::string language;
    std::function<void()> arrange;
    VoiceSpeechAvailability expected;
  };
  using M = VoiceInputLanguageMode;
  const auto none = [] {};
  const auto whisper = [this] { installWhisper(false); };
  const auto nativeReady = [this] { selectNative(true); };
  const auto nativeAndWhisper = [this] {
    installWhisper(true);
    selectNative(true);
  };
  const auto appleRecognizer = [this](bool available, bool onDevice) {
    return [=, this] {
      auto r = recognizers.add("fr-FR");
      r->setAvailable(available);
      r->setSupportsOnDeviceRecognition(onDevice);
    };
  };
  const Row rows[] = {
      {"preferred, none chosen, even with whisper", M::preferred, {}, "en-US", whisper, {false, false}},
      {"preferred with whisper", M::preferred, {"de-DE"}, "en-US", whisper, {true, true}},
      {"automatic with whisper", M::automatic, {}, "en-US", whisper, {true, true}},
      {"automatic without whisper", M::automatic, {}, "en-US", none, {false, false}},
      {"automatic with native and whisper", M::automatic, {}, "en-US", nativeAndWhisper, {false, false}},
      {"preferred with native", M::preferred, {"ja-JP"}, "ja-JP", nativeReady, {false, false}},
      {"native without model", M::fixed, {}, "ja-JP", [this] { selectNative(false); }, {false, true}},
      {"native, Japanese", M::fixed, {}, "ja-JP", nativeReady, {true, true}},
      {"native, English", M::fixed, {}, "en-US", nativeReady, {false, true}},
      {"native beats whisper", M::fixed, {}, "en-US", nativeAndWhisper, {false, true}},
      {"whisper, any language", M::fixed, {}, "fr-FR", whisper, {true, true}},
      {"no system recognizer", M::fixed, {}, "fr-FR", none, {false, false}},
      {"system recognizer, on device", M::fixed, {}, "fr-FR", appleRecognizer(true, true), {true, true}},
      {"system recognizer, network only", M::fixed, {}, "fr-FR", appleRecognizer(true, false), {true, false}},
      {"system recognizer unavailable", M::fixed, {}, "fr-FR", appleRecognizer(false, true), {false, true}},
  };
  for (const auto& row : rows) {
    recognizers = SimulatedSpeechRecognizerFactory();
    nativeASR.engine.reset();
    nativeASR.ready.reset();
    whisperModels.files.clear();
    whisperRuntime.state = {};
    row.arrange();
    model->setInputLanguageMode(row.mode);
    model->setPreferredInputLanguages(row.preferred);
    model->setSelectedLanguageIdentifier(row.language);
    EXPECT_EQ(model->selectedLanguageSpeechAvailability(), row.expected) << row.name;
  }
}

TEST_F(Presentation, RouteSummaryAndBluetoothGuard) {
  using T = MicrophoneRouteGuard::Transport;
  const auto route = [](std::string input, T inputTransport, std::string output, T outputTransport) {
    MicrophoneRouteGuard::RouteSnapshot r;
    r.input.name = std::move(input);
    r.input.transport = inputTransport;
    r.output.name = std::move(output);
    r.output.transport = outputTransport;
    return r;
  };
  struct Row {
    const char* name;
    std::optional<MicrophoneRouteGuard::RouteSnapshot> route;
    bool guardEnabled;
    const char* summary;
    bool blocking;
    bool bluetoothBoth;
  };
  const Row rows[] = {
      {"no route yet", std::nullopt, true, "Audio route unavailable", false, false},
      {"built in", route("Built-in Microphone", T::builtIn, "Speakers", T::builtIn), true,
       "Input: Built-in Microphone · Output: Speakers", false, false},
      {"bluetooth microphone only", route("Headset", T::bluetooth, "Speakers", T::builtIn), true,
       "Input: Headset · Output: Speakers", false, false},
      {"bluetooth output only", route("Built-in Microphone", T::builtIn, "Headset", T::bluetoothLowEnergy), true,
       "Input: Built-in Microphone · Output: Headset", false, false},
      {"bluetooth both, guard on", route("Headset", T::bluetooth, "Headset", T::bluetoothLowEnergy), true,
       "Input: Headset · Output: Headset", true, true},
      {"bluetooth both, guard off", route("Headset", T::bluetoothLowEnergy, "Headset", T::bluetooth), false,
       "Input: Headset · Output: Headset", false, true},
      // A device name is shown as it is, never read as a format.
      {"name with a placeholder", route("Mic %@ %d", T::usb, "Out", T::usb), true, "Input: Mic %@ %d · Output: Out",
       false, false},
  };
  for (const auto& row : rows) {
    peer->currentRoute() = row.route;
    model->setRouteGuardEnabled(row.guardEnabled);
    EXPECT_EQ(model->routeSummary(), row.summary) << row.name;
    EXPECT_EQ(model->routeGuardIsBlocking(), row.blocking) << row.name;
    EXPECT_EQ(model->bluetoothInputOutputActive(), row.bluetoothBoth) << row.name;
  }
}

TEST_F(Presentation, ShortcutDisplayNames) {
  // Right Command is named the same on every layou
  EXPECT_EQ(model->pushToTalkShortcutDisplayName(), "Right Command");
  keyboard.select(SimulatedKeyboardLayout::Layout::french);
  model->refreshShortcutDisplayName();
  EXPECT_EQ(model->pushToTalkShortcutDisplayName(), "Right Command");
  EXPECT_EQ(model->overlayController().state().shortcutDisplayName(), "Right Command");

  // Other keys follow the layout in use when the name is refreshed.
  peer->pushToTalkShortcut() = VoicePushToTalkShortcut(12, VoiceShortcutModifiers::command);
  keyboard.select(SimulatedKeyboardLayout::Layout::us);
  model->refreshShortcutDisplayName();
  EXPECT_EQ(model->pushToTalkShortcutDisplayName(), "Ctrl+Q");
  keyboard.select(SimulatedKeyboardLayout::Layout::french);
  int before = *changes;
  model->refreshShortcutDisplayName();
  EXPECT_EQ(model->pushToTalkShortcutDisplayName(), "Ctrl+A");
  EXPECT_EQ(*changes, before + 1);
  EXPECT_EQ(model->overlayController().state().shortcutDisplayName(), "Ctrl+A");
  // An unchanged name is not announced again.
  model->refreshShortcutDisplayName();
  EXPECT_EQ(*changes, before + 1);

  EXPECT_EQ(model->currentModeShortcutDisplayName(), "Ctrl+A");
  peer->interactionMode() = VoiceInteractionMode::conductor;
  EXPECT_EQ(model->currentModeShortcutDisplayName(), "fn");
}

}  // namespace
}  // namespace kiv
