// The chat history on disk: loading and saving a 1 MB history through the persistence's own
// queue, with the simulated keychain (the key is cached after the first call, as in use). A save
// validates, encodes, seals and writes atomically with its flush; a load reads, opens, decodes
// and validates.
#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "platform/sim/SimulatedKeychain.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

// 40 conversations of 25 turns, about 1 MB of JSON, English with some accented and Japanese text.
kiv::VoiceConversationArchive megabyteHistory() {
  const std::string question = "What did we decide about the café budget for the 東京 meeting next week?";
  std::string answer;
  while (answer.size() < 900) answer += "The team agreed to move the review to Friday and keep the Zürich draft short. ";
  kiv::VoiceConversationArchive archive;
  for (int c = 0; c < 40; ++c) {
    kiv::VoiceConversation conversation;
    conversation.notes = "Project notes for the quarterly planning.";
    for (int t = 0; t < 25; ++t)
      conversation.turns.push_back({kiv::Uuid::random(), kiv::VoiceConversationClock::now(), question, answer});
    archive.conversations.push_back(std::move(conversation));
  }
  return archive;
}

struct Setup {
  fs::path folder = fs::temp_directory_path() / ("kiv-bench-conversations-" + std::to_string(::getpid()));
  kiv::ManualExecutor main;
  kiv::SimulatedKeychain keychain;
  kiv::VoiceConversationArchive archive = megabyteHistory();
  kiv::VoiceConversationPersistence persistence{main, keychain, folder / "Conversations" / "history.v1.encrypted"};

  ~Setup() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  template <class Result>
  Result wait(std::optional<Result>& result) {
    while (!result) {
      main.waitForWork(std::chrono::milliseconds(100));
      main.runUntilIdle();
    }
    return *result;
  }
  void save() {
    std::optional<kiv::VoiceConversationPersistence::SaveResult> result;
    persistence.save(archive, [&](auto r) { result = r; });
    if (!wait(result)) std::abort();
  }
  void load() {
    std::optional<kiv::VoiceConversationPersistence::LoadResult> result;
    persistence.load([&](auto r) { result = std::move(r); });
    if (!wait(result)) std::abort();
  }
};

void BM_SaveHistory1MB(benchmark::State& state) {
  Setup setup;
  setup.save();
  for (auto _ : state) setup.save();
  state.counters["json_bytes"] = static_cast<double>(setup.archive.encoded()->size());
}
BENCHMARK(BM_SaveHistory1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadHistory1MB(benchmark::State& state) {
  Setup setup;
  setup.save();
  for (auto _ : state) setup.load();
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(setup.persistence.fileURL()));
}
BENCHMARK(BM_LoadHistory1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The steps apart, on the calling thread, to show where the time goes.
void BM_HistorySteps(benchmark::State& state) {
  const auto archive = megabyteHistory();
  const auto key = kiv::SymmetricKey::random().value();
  const std::string json = archive.encoded().value();
  const std::string sealed = kiv::AesGcm::seal(key, json).value();
  Setup setup;
  (void)kiv::createPrivateDirectory(setup.folder);
  const fs::path file = setup.folder / "history.v1.encrypted";
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(archive.validate()); break;
      case 1: benchmark::DoNotOptimize(archive.encoded()); break;
      case 2: benchmark::DoNotOptimize(kiv::AesGcm::seal(key, json)); break;
      case 3: benchmark::DoNotOptimize(kiv::AesGcm::open(key, sealed)); break;
      case 4: benchmark::DoNotOptimize(kiv::VoiceConversationArchive::decoded(json)); break;
      case 5: benchmark::DoNotOptimize(kiv::writeFileAtomically(file, sealed)); break;
    }
  }
  static const char* names[] = {"validate", "encode", "seal", "open", "decode", "atomic write"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_HistorySteps)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
