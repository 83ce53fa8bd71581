// The AI Chat page's model is recomputed on every keystroke in the composer. With a full draft
// (4000 scalars) and the longest conversation the history keeps (2000 turns) selected, one
// keystroke must stay well under 0.5 ms, so only the composer may be recomputed: the full page,
// with its transcript, is measured beside it for comparison.
#include "KivVeskVoice/LocalModel/VoiceConversationPageModel.h"
#include "common/ManualExecutor.h"
#include "common/TextUnits.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kiv;

// Hands the archive over at once; saves are never asked for here.
class ReadyPersistence final : public VoiceConversationPersisting {
 public:
  explicit ReadyPersistence(VoiceConversationArchive archive) : archive_(std::move(archive)) {}
  void load(std::function<void(LoadResult)> completion) override { completion(archive_); }
  void save(VoiceConversationArchive, std::function<void(SaveResult)> completion) override { completion({}); }

 private:
  VoiceConversationArchive archive_;
};

class SilentResponder final : public VoiceConversationResponding {
 public:
  std::expected<std::string, Gemma4InferenceError> respond(const std::string&, const VoiceConversation&,
                                                           const std::string&, const std::filesystem::path&,
                                                           std::stop_token) override {
    return std::unexpected(Gemma4InferenceError::cancelled);
  }
};

// `scalars` scalars of mixed Latin, accented and Japanese text.
std::string mixedText(std::size_t scalars) {
  const char32_t pattern[] = U"Dictation héllo wörld 日本語の文章です。 ";
  std::string text;
  for (std::size_t i = 0; i < scalars; ++i) appendScalar(text, pattern[i % (std::size(pattern) - 1)]);
  return text;
}

VoiceConversationArchive longHistory() {
  VoiceConversation conversation;
  for (int i = 0; i < 2000; ++i) {
    conversation.turns.push_back(
        {Uuid::random(), VoiceConversationClock::now(), mixedText(120), mixedText(600)});
  }
  VoiceConversationArchive archive;
  archive.conversations.push_back(std::move(conversation));
  archive.selectedID = archive.conversations.back().id;
  return archive;
}

struct LoadedPage {
  ManualExecutor main;
  ReadyPersistence persistence{longHistory()};
  SilentResponder responder;
  VoiceConversationStore store{main, persistence, responder};
  VoiceConversationPage page{{store, [] {
                                 return VoiceConversationSessionValues{
                                     false, VoiceInteractionMode::dictation, "Last words", "en-US",
                                     GemmaRuntimeState::Active{}};
                               },
                               [] {}, [] { return std::optional<std::filesystem::path>("/models/m.gguf"); }, [] {}}};
  LoadedPage() {
    page.shown();
    main.runUntilIdle();
    page.sessionChanged();
  }
};

void BM_KeystrokeWithFullDraftAndLongConversation(benchmark::State& state) {
  LoadedPage loaded;
  // Two drafts of 4000 scalars that differ in their last character, as one keystroke makes.
  std::string drafts[2] = {mixedText(3999) + "a", mixedText(3999) + "b"};
  const auto builds = loaded.page.transcriptBuilds();
  std::size_t i = 0;
  for (auto _ : state) {
    loaded.page.setDraft(drafts[i++ & 1]);
    benchmark::DoNotOptimize(loaded.page.model().composer.counter);
  }
  if (loaded.page.transcriptBuilds() != builds) state.SkipWithError("a draft change rebuilt the transcript");
  if (!loaded.page.model().composer.sendEnabled()) state.SkipWithError("Send should be enabled at 4000 scalars");
  state.counters["turns"] = static_cast<double>(loaded.page.model().transcript.turns.size());
}
BENCHMARK(BM_KeystrokeWithFullDraftAndLongConversation)->Unit(benchmark::kMicrosecond);

// What a keystroke would cost if it rebuilt the whole page.
void BM_WholePageWithFullDraftAndLongConversation(benchmark::State& state) {
  LoadedPage loaded;
  loaded.page.setDraft(mixedText(4000));
  for (auto _ : state) benchmark::DoNotOptimize(VoiceConversationPageRules::page(loaded.page.inputs()));
}
BENCHMARK(BM_WholePageWithFullDraftAndLongConversation)->Unit(benchmark::kMicrosecond);

}  // namespace
