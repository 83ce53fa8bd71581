// Construction, settings setters, subscriptions and the controller's own state.
#include "KivVeskVoice/Session/tests/SessionTestbed.h"

namespace kiv {
namespace {

namespace K = VoiceSettingsKeys;
using namespace testbed;

TEST_F(SessionTestbed, ConstructionConfiguresEnginesAndPolicies) {
  auto m = make();
  EXPECT_EQ(m->cleanupEngine().configuration(), VoiceCleanupEngine::Configuration(16000));
  EXPECT_EQ(m->replacementEngine().configuration(),
            VoiceReplacementEngine::Configuration(100, 64, 512, 16000, 16000, 64000, 100000, 8192));
  EXPECT_EQ(m->meaningLockTokenPolicy().configuration(), RewriteSafetyPolicy::Configuration(16000, 0.2, 1.35, 12, 128));
  EXPECT_EQ(m->rewriteSafetyPolicy().configuration(), RewriteSafetyPolicy::Configuration(4000, 0.5, 1.2, 24, 128));
  EXPECT_EQ(m->japaneseRewriteSafetyPolicy().configuration(),
            JapaneseRewriteSafetyPolicy::Configuration(4000, 0.5, 1.35, 32, 0.6));
  EXPECT_EQ(m->translationSafetyPolicy().configuration(), TranslationSafetyPolicy::Configuration(4000, 8000, 0.08, 5));
  EXPECT_EQ(m->sessionState(), VoiceSessionState());
  EXPECT_EQ(m->meaningLockReport(), VoiceMeaningLockReport());
  EXPECT_EQ(m->pushToTalkHotKeyIdentifier(), 1u);
  EXPECT_EQ(m->pendingMessagePresentation(), VoiceMessagePresentation());
}

TEST_F(SessionTestbed, ConstructionWritesOnlyFidelityAndShortcutKeys) {
  store.set(K::fidelityV2, "raw");
  store.set(K::fidelityV1, "clean");
  store.set(K::dictionary, std::string(9000, 'a'));
  store.set(K::language, "xx-XX");
  auto before = store.dictionaryRepresentation();
  auto m = make();
  EXPECT_EQ(m->fidelityMode(), VoiceFidelityMode::raw);
  EXPECT_EQ(m->personalDictionaryText().size(), 8192u);
  EXPECT_EQ(m->selectedLanguageIdentifier(), "en-US");
  auto after = store.dictionaryRepresentation();
  EXPECT_EQ(*after.at(std::string(K::fidelity)).get<std::string>(), "raw");
  EXPECT_FALSE(after.contains(std::string(K::fidelityV2)));
  EXPECT_FALSE(after.contains(std::string(K::fidelityV1)));
  EXPECT_EQ(after.at(std::string(K::dictionary)), before.at(std::string(K::dictionary)));
  EXPECT_EQ(after.at(std::string(K::language)), before.at(std::string(K::language)));
  after.erase(std::string(K::fidelity));
  after.erase(std::string(K::pushToTalkShortcut));
  after.erase(std::string(K::rightCommandDefaultMigration));
  before.erase(std::string(K::fidelityV2));
  before.erase(std::string(K::fidelityV1));
  EXPECT_EQ(after, before);
}

TEST_F(SessionTestbed, AdHocBuildOnlyForTheExactSigningMode) {
  const std::vector<std::pair<Json, bool>> cases = {
      {Json{{"KivVoiceSigningMode", "adhoc-local"}}, true},
      {Json{{"KivVoiceSigningMode", "adhoc-local "}}, false},
      {Json{{"KivVoiceSigningMode", "Adhoc-Local"}}, false},
      {Json{{"KivVoiceSigningMode", true}}, false},
      {Json::object(), false},
  };
  for (const auto& [info, expected] : cases) EXPECT_EQ(make(true, info)->isAdHocTestBuild(), expected) << info.dump();
}

TEST_F(SessionTestbed, SettersWriteOnEveryAssignmentAndSanitize) {
  auto m = make();
  int writes = 0;
  auto counter = store.changed.connect([&](const std::string&) { ++writes; });
  m->setOnDeviceOnly(m->onDeviceOnly());
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(store.object(K::onDeviceOnly), PreferenceValue(true));
  m->setSelectedLanguageIdentifier("xx-XX");
  EXPECT_EQ(m->selectedLanguageIdentifier(), "en-US");
  EXPECT_EQ(store.stringValue(K::language), "en-US");
  m->setPreferredInputLanguages({"de_DE", "de-DE", "zz"});
  EXPECT_EQ(m->preferredInputLanguages(), std::vector<std::string>{"de-DE"});
  EXPECT_EQ(store.stringListValue(K::preferredLanguages), std::vector<std::string>{"de-DE"});
  m->setCustomInstructionsText(std::string(2001, 'x'));
  EXPECT_EQ(store.stringValue(K::customInstructions)->size(), 2000u);
  m->setPersonalDictionaryText(std::string(9000, 'y'));
  EXPECT_EQ(store.stringValue(K::dictionary)->size(), 8192u);
  m->setFidelityMode(VoiceFidelityMode::polished);
  EXPECT_EQ(store.stringValue(K::fidelity), "polished");
  m->setTranslationTarget(VoiceTranslationTarget::korean);
  EXPECT_EQ(store.stringValue(K::translationTarget), "ko-KR");
  m->setInputLanguageMode(VoiceInputLanguageMode::automatic);
  EXPECT_EQ(store.stringValue(K::languageMode), "automatic");
  m->setMessageStyle(VoiceMessageStyle::chat);
  EXPECT_EQ(store.stringValue(K::messageStyle), "chat");
  EXPECT_GE(*changes, 9);
}

TEST_F(SessionTestbed, SubscriptionsForwardAndFollowPreparesLocalModels) {
  auto m = make(true);
  EXPECT_EQ(m->whisperSynchronizationCount(), 1);
  EXPECT_EQ(m->gemmaSynchronizationCount(), 0);  // queued, runs after construction
  executor.runUntilIdle();
  EXPECT_EQ(m->gemmaSynchronizationCount(), 1);
  for (auto* signal : {&conductor.changed, &inputCompatibility.changed, &whisperRuntime.runtimeStateChanged}) {
    int before = *changes;
    signal->emit();
    EXPECT_EQ(*changes, before + 1);
  }
  int before = *changes;
  whisperModels.changed.emit();
  nativeASR.changed.emit();
  gemma.stateChanged.emit();
  EXPECT_EQ(*changes, before);  // the model tasks run on the next turn
  executor.runUntilIdle();
  EXPECT_EQ(*changes, before + 3);
  EXPECT_EQ(m->whisperSynchronizationCount(), 3);
  EXPECT_EQ(m->gemmaSynchronizationCount(), 2);
}

TEST_F(SessionTestbed, WithoutLocalModelsNoModelSubscription) {
  auto m = make(false);
  executor.runUntilIdle();
  gemma.stateChanged.emit();
  whisperModels.changed.emit();
  executor.runUntilIdle();
  EXPECT_EQ(m->gemmaSynchronizationCount(), 0);
  EXPECT_EQ(m->whisperSynchronizationCount(), 0);
  EXPECT_EQ(*changes, 0);
  conductor.changed.emit();
  EXPECT_EQ(*changes, 1);
}

TEST_F(SessionTestbed, LateWorkAfterTheControllerIsGoneDoesNothing) {
  auto m = make(true);
  int toggles = 0;
  m->onToggleDictation = [&] { ++toggles; };
  auto primary = m->overlayController().onPrimaryAction;
  primary();
  EXPECT_EQ(toggles, 1);
  gemma.stateChanged.emit();
  m.reset();
  executor.runUntilIdle();  // the queued synchronizations find no controller
  primary();
  EXPECT_EQ(toggles, 1);
  conductor.changed.emit();
}

TEST_F(SessionTestbed, ConversationStoreMadeOnFirstReadOnce) {
  auto m = make();
  EXPECT_EQ(conversationsMade, 0);
  auto* first = &m->conversations();
  EXPECT_EQ(first, &m->conversations());
  EXPECT_EQ(conversationsMade, 1);
}

}  // namespace
}  // namespace kiv
