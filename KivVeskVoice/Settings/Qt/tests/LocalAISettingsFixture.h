#pragma once
// What the Local AI pane's widget tests share: the fake session controller, a language model
// file pinned and installed by the test (so it is ready), a Whisper manager over the test
// catalog with nothing installed, an engine manager with a one-file catalog, all on a manual
// executor, and a simulated desktop that records the links it is asked to open.
#include "KivVeskVoice/Settings/tests/FakeLocalAIController.h"
#include "KivVeskVoice/Settings/VoiceLocalAIPane.h"
#include "KivVeskVoice/Whisper/tests/WhisperTestModels.h"
#include "common/ManualExecutor.h"
#include "common/Sha256.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedOperatingSystemVersionQuery.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "testsupport/ExecutorPump.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace kiv::testing {

struct LocalAISettingsFixture {
  LocalAISettingsFixture() {
    namespace fs = std::filesystem;
    auto descriptor = Gemma4ModelDescriptor::kivVoiceDefault(
        Gemma4ModelPin{"localhost", std::string(40, 'a'), static_cast<std::int64_t>(gemmaContent.size()),
                       sha256Hex(gemmaContent), "https://license.example/apache-2.0"});
    write(folder / "Gemma" / descriptor.fileName, gemmaContent);
    write(folder / "resources" / "WhisperModelCatalog.json", R"({"host": "localhost", "owner": "owner"})");
    write(folder / "resources" / "NativeASRCatalog.json",
          R"([{"id": "parakeet", "revision": "89abcdef0123456789abcdef0123456789abcdef", "files": [{"path": "a.bin", )"
          R"("url": "https://localhost/owner/repo/resolve/89abcdef0123456789abcdef0123456789abcdef/a.bin", )"
          R"("bytes": 2470000000, "sha256": ")" +
              std::string(64, 'c') + R"("}]}])");
    gemma = std::make_unique<GemmaModelManager>(
        main, descriptor, GemmaModelManager::Options{.trustedHost = "localhost", .modelsDirectory = folder / "Gemma"});
    whisper = std::make_unique<WhisperModelManager>(
        main, defaults, whisperCatalog, WhisperModelManager::Options{.modelsDirectory = folder / "Whisper"});
    write(folder / "worker", "");
    speech = std::make_unique<NativeASRManager>(
        main, defaults,
        // A worker program where the engine looks for it: the engine can run, as on a system with one.
        NativeASRManager::Options{.resourceDirectory = folder / "resources",
                                  .root = folder / "ASR",
                                  .workerExecutable = folder / "worker",
                                  .system = &system});
  }
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  VoiceLocalAIServices services() { return {controller, *gemma, *whisper, *speech, workspace}; }
  // Runs the managers' work (hashing on their own threads) until `done`.
  template <class Pred>
  bool settle(Pred done) {
    main.runUntilIdle();
    return testsupport::pumpUntil(main, done, std::chrono::seconds(20));
  }
  bool gemmaReady() {
    return settle([&] { return gemma->state().is<GemmaModelState::Ready>(); });
  }

  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  TempFolder folder;
  SimulatedOperatingSystemVersionQuery system{{15, 0, 0}};
  FakeLocalAIController controller;
  SimulatedWorkspace workspace;
  std::string gemmaContent = std::string(4096, 'g');
  WhisperModelCatalog whisperCatalog = testCatalog(testModelContent(1000, 'f'), testModelContent(2000, 'r'),
                                                   testModelContent(3000, 'h'));
  std::unique_ptr<GemmaModelManager> gemma;
  std::unique_ptr<WhisperModelManager> whisper;
  std::unique_ptr<NativeASRManager> speech;
};

}  // namespace kiv::testing
