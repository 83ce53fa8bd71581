// The pure work around the local model: choosing past chat excerpts in a long conversation,
// and building the longest dictation rewrite prompt.
#include "KivVeskVoice/LocalModel/GemmaPrompts.h"
#include "KivVeskVoice/LocalModel/VoiceConversationContext.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// 2000 turns of about 500 bytes each, mostly English with some accented and Japanese text, so
// both the plain and the Unicode paths of the matcher are exercised.
const kiv::VoiceConversation& longConversation() {
  static const kiv::VoiceConversation conversation = [] {
    const char* words[] = {"the",    "meeting", "budget", "café",    "résumé",   "deadline", "東京", "会議",
                           "report", "draft",   "Zürich", "numbers", "schedule", "review",   "team", "plan"};
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    auto sentence = [&](std::size_t bytes) {
      std::string s;
      while (s.size() < bytes) {
        if (!s.empty()) s += ' ';
        s += words[pick(random)];
      }
      return s;
    };
    kiv::VoiceConversation c;
    for (int i = 0; i < 2000; ++i)
      c.turns.push_back({kiv::Uuid::random(), kiv::VoiceConversationClock::now(), sentence(120), sentence(380)});
    return c;
  }();
  return conversation;
}

void BM_SelectExcerpts(benchmark::State& state) {
  const auto& conversation = longConversation();
  std::size_t bytes = 0;
  for (const auto& t : conversation.turns) bytes += t.question.size() + t.answer.size();
  for (auto _ : state) {
    auto selection = kiv::VoiceConversationContext::select(conversation,
                                                           "What did we decide about the café budget "
                                                           "for the 東京 meeting?",
                                                           12000);
    benchmark::DoNotOptimize(selection);
  }
  state.counters["conversation_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SelectExcerpts)->Unit(benchmark::kMillisecond);

void BM_PolishPrompt(benchmark::State& state) {
  std::string dictation;
  while (dictation.size() < 4000) dictation += "please send the draft to Zürich by Friday ";
  dictation.resize(4000);
  std::vector<std::string> tokens;
  for (int i = 0; i < 64; ++i) tokens.push_back("TOKEN-" + std::to_string(i) + "@example.com");
  for (auto _ : state) {
    auto prompt = kiv::GemmaPrompts::polish(dictation, "en-US", tokens, "Warm and brief.");
    benchmark::DoNotOptimize(prompt);
  }
}
BENCHMARK(BM_PolishPrompt)->Unit(benchmark::kMicrosecond);

}  // namespace
