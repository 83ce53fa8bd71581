#pragma once
// The session testbed: a manual executor, an in-memory store and a scriptable fake per
// neighbour and owned service. Session tests derive their fixtures from SessionTestbed and
// reach private state through VoiceAppModelTestPeer.
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "KivVeskVoice/Session/tests/VoiceAppModelTestPeer.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedAccessibilityAnnouncer.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "platform/sim/SimulatedAudioEngine.h"
#include "platform/sim/SimulatedCapturePermissions.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedOverlayPanel.h"
#include "platform/sim/SimulatedScreenInfo.h"
#include "platform/sim/SimulatedSpeechRecognizer.h"
#include "platform/sim/SimulatedSystemLocale.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv::testbed {

struct FakeConductor : ConductorCoordinating {
  bool pending = false, planning = false, executing = false;
  std::optional<ConductorActionOutcome> outcome;
  bool hasPendingPlan() const override { return pending; }
  bool isPlanning() const override { return planning; }
  bool isExecuting() const override { return executing; }
  std::optional<ConductorActionOutcome> latestReceiptOutcome() const override { return outcome; }
};
struct FakeInputCompatibility : InputMethodCompatibilityObservable {};
struct FakeGemma : GemmaModelManaging {
  std::optional<std::filesystem::path> url;
  std::optional<std::filesystem::path> modelURL() const override { return url; }
};
struct FakeWhisperModels : WhisperModelManaging {
  WhisperModelID selected = WhisperModelID::recommended;
  std::map<WhisperModelID, std::filesystem::path> files;
  WhisperModelID selectedModelID() const override { return selected; }
  std::optional<std::filesystem::path> modelURL(WhisperModelID id) const override {
    auto it = files.find(id);
    return it == files.end() ? std::nullopt : std::optional(it->second);
  }
  // Every identifier has a descriptor; its display key names the identifier.
  WhisperModelDescriptor descriptor(WhisperModelID id) const override {
    WhisperModelDescriptor d;
    d.id = id;
    d.displayKey = id == WhisperModelID::fast ? "Fast" : id == WhisperModelID::recommended ? "Recommended" : "Accurate";
    return d;
  }
};
struct FakeWhisperRuntime : WhisperRuntimeObservable {
  std::optional<std::filesystem::path> ready;
  std::optional<std::filesystem::path> readyModelURL() const override { return ready; }
};
struct FakeNativeASR : NativeASRManaging {
  std::optional<std::string> engine;
  std::optional<std::filesystem::path> ready;
  std::optional<std::string> selectedEngineTitle() const override { return engine; }
  std::optional<std::filesystem::path> readyURL() const override { return ready; }
};
struct FakeConversations : VoiceConversations {
  int stops = 0;
  void stop() override { ++stops; }
};

// A captured field the fake insertion service hands out, named so tests can tell them apart.
struct FakeInsertionTarget : VoiceTextInsertion::Target {
  explicit FakeInsertionTarget(std::string n) : name(std::move(n)) {}
  std::string name;
};
struct FakeInsertion : VoiceTextInsertion {
  // What the next capture returns: a target of this name, or the error.
  std::expected<std::string, TextInsertionServiceError> nextCapture = std::string("field");
  int captures = 0;
  std::expected<TargetHandle, TextInsertionServiceError> captureFocusedTarget() override {
    ++captures;
    if (!nextCapture) return std::unexpected(nextCapture.error());
    return std::make_shared<const FakeInsertionTarget>(*nextCapture);
  }
};
struct FakePolishing : VoicePolishing {
  bool available = true;
  mutable std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> asked;
  bool isAvailable(const std::string& locale, const std::optional<std::filesystem::path>& model) const override {
    asked.emplace_back(locale, model);
    return available;
  }
};
struct FakeActionReviewFocus : ActionReviewFocusCoordinating {
  int prepared = 0, restored = 0, forgotten = 0;
  bool restoreResult = true;
  void prepareForPresentation() override { ++prepared; }
  bool restoreAfterDismissal() override {
    ++restored;
    return restoreResult;
  }
  void forgetReturnApplication() override { ++forgotten; }
};

class SessionTestbed : public ::testing::Test {
 protected:
  // The environment a test's controller is made with; tests may change it before make().
  VoiceAppModel::Environment environment() {
    VoiceAppModel::Environment env{
        locale,
        recognizers,
        keyboard,
        VoiceOverlayController::Services{screens, announcer, displaySettings,
                                         [](const OverlayPanelConfiguration& c, VoiceOverlayState&,
                                            std::function<void()>) {
                                           return std::make_unique<SimulatedOverlayPanel>(c);
                                         }},
        conductor,
        inputCompatibility,
        gemma,
        whisperModels,
        whisperRuntime,
        nativeASR,
        [this] {
          ++conversationsMade;
          auto store = std::make_unique<FakeConversations>();
          conversationStore = store.get();
          return store;
        }};
    env.audioEngine = &audioEngine;
    env.capturePermissions = &capturePermissions;
    env.makeInsertionService = [this] {
      ++servicesMade;
      auto service = std::make_unique<FakeInsertion>();
      insertion = service.get();
      return service;
    };
    env.makePolishService = [this] {
      ++servicesMade;
      auto service = std::make_unique<FakePolishing>();
      polish = service.get();
      return service;
    };
    env.makeActionReviewFocusCoordinator = [this] {
      ++servicesMade;
      auto service = std::make_unique<FakeActionReviewFocus>();
      reviewFocus = service.get();
      return service;
    };
    return env;
  }

  std::unique_ptr<VoiceAppModel> make(bool preparesLocalModels = true, Json info = Json::object()) {
    return make(environment(), preparesLocalModels, std::move(info));
  }

  std::unique_ptr<VoiceAppModel> make(VoiceAppModel::Environment env, bool preparesLocalModels = true,
                                      Json info = Json::object()) {
    auto model = std::make_unique<VoiceAppModel>(executor, store, preparesLocalModels, info, std::move(env));
    changes = std::make_shared<int>(0);
    connection = model->changed.connect([c = changes] { ++*c; });
    return model;
  }

  ManualExecutor executor;
  InMemoryPreferencesStore store;
  SimulatedSystemLocale locale{{"en-US"}, "en_US"};
  SimulatedSpeechRecognizerFactory recognizers;
  SimulatedKeyboardLayout keyboard;
  SimulatedScreenInfo screens;
  SimulatedAccessibilityAnnouncer announcer;
  SimulatedAccessibilityDisplaySettings displaySettings;
  SimulatedAudioEngine audioEngine;
  SimulatedCapturePermissions capturePermissions;
  FakeConductor conductor;
  FakeInputCompatibility inputCompatibility;
  FakeGemma gemma;
  FakeWhisperModels whisperModels;
  FakeWhisperRuntime whisperRuntime;
  FakeNativeASR nativeASR;
  int conversationsMade = 0;
  FakeConversations* conversationStore = nullptr;
  // The owned services the last make() created, and how many factories ran.
  FakeInsertion* insertion = nullptr;
  FakePolishing* polish = nullptr;
  FakeActionReviewFocus* reviewFocus = nullptr;
  int servicesMade = 0;
  std::shared_ptr<int> changes = std::make_shared<int>(0);
  Connection connection;
};

}  // namespace kiv::testbed
