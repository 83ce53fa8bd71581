#include "speechruntime/WhisperLanguageDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "speechruntime/WhisperShim.h"

namespace kiv {
namespace {

using Policy = std::expected<std::string, WhisperInferenceError>;
const WhisperInferenceError unsupported = WhisperInferenceError::UnsupportedLanguage{};
const WhisperInferenceError detectionFailed = WhisperInferenceError::LanguageDetectionFailed{};

TEST(WhisperLanguageTables, ShimMapsCodesAndIdsWithinWhisperTable) {
  EXPECT_EQ(kiv_whisper_language_count(), 100);  // 99 supported languages and Cantonese at id 99
  EXPECT_EQ(kiv_whisper_language_id("en"), 0);
  EXPECT_EQ(kiv_whisper_language_id("ja"), kiv_whisper_language_id("japanese"));
  EXPECT_EQ(kiv_whisper_language_id(nullptr), -1);
  EXPECT_EQ(kiv_whisper_language_id("xx"), -1);
  EXPECT_STREQ(kiv_whisper_language_code(0), "en");
  EXPECT_STREQ(kiv_whisper_language_code(99), "yue");
  EXPECT_EQ(kiv_whisper_language_code(-1), nullptr);
  EXPECT_EQ(kiv_whisper_language_code(100), nullptr);

  EXPECT_EQ(WhisperLanguageSupport::tokenID("en"), 0);
  EXPECT_EQ(WhisperLanguageSupport::tokenID("yue"), 99);  // no upper bound for a plain look-up
  EXPECT_EQ(WhisperLanguageSupport::tokenID("xx"), std::nullopt);
  EXPECT_EQ(WhisperLanguageSupport::tokenID(std::string("en\0xx", 5)), std::nullopt);
}

TEST(WhisperLanguageDetectionPolicy, ValidatesRequestedLanguage) {
  struct Case {
    std::string requested;
    Policy expected;
  };
  const std::vector<Case> cases = {
      {"auto", "auto"},
      {"automatic", "auto"},
      {"en", "en"},
      {"english", "en"},    // whisper.cpp also knows languages by name; the code is canonical
      {"japanese", "ja"},
      {"yue", std::unexpected(unsupported)},  // id 99 is beyond the supported languages
      {"xx", std::unexpected(unsupported)},
      {"", std::unexpected(unsupported)},
      {"EN", std::unexpected(unsupported)},
      {"Auto", std::unexpected(unsupported)},
      {std::string("en\0de", 5), std::unexpected(unsupported)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhisperLanguageDetectionPolicy::validatedCode(c.requested), c.expected) << c.requested;
  }
}

TEST(WhisperLanguageDetectionPolicy, CanonicalizesPreferredLanguages) {
  using Codes = std::vector<std::string>;
  auto canonical = [](Codes codes) { return WhisperLanguageDetectionPolicy::canonicalPreferredCodes(codes); };

  EXPECT_EQ(canonical({}), Codes{});
  EXPECT_EQ(canonical({"english", "ja", "en"}), (Codes{"en", "ja", "en"}));
  EXPECT_EQ(canonical(Codes(8, "de")), Codes(8, "de"));
  EXPECT_EQ(canonical(Codes(9, "de")), std::unexpected(unsupported));
  EXPECT_EQ(canonical({"en", "automatic"}), std::unexpected(unsupported));
  EXPECT_EQ(canonical({"auto"}), std::unexpected(unsupported));
  EXPECT_EQ(canonical({"en", "xx"}), std::unexpected(unsupported));
  EXPECT_EQ(canonical({"yue"}), std::unexpected(unsupported));
}

// Probabilities with the given ids set; every other language at zero.
std::vector<float> probabilities(std::initializer_list<std::pair<int, float>> set, std::size_t size = 100) {
  std::vector<float> p(size, 0.0f);
  for (auto [id, value] : set) p[static_cast<std::size_t>(id)] = value;
  return p;
}

constexpr int en = 0, de = 2, fr = 6, ja = 7;  // whisper.cpp's language ids

TEST(WhisperLanguageDetectionPolicy, ChoosesTopOrPreferredLanguage) {
  struct Case {
    const char* name;
    std::vector<float> probabilities;
    std::vector<std::string> preferred;
    std::int64_t samples;
    WhisperLanguageDetection expected;
  };
  const std::vector<Case> cases = {
      {"uncertain top loses to a close preferred language", probabilities({{de, 0.20f}, {ja, 0.12f}}), {"ja"}, 32000,
       {"ja", 0.12f, true, true}},
      {"preferred below half of the top", probabilities({{de, 0.70f}, {ja, 0.30f}}), {"ja"}, 32000,
       {"de", 0.70f, false, false}},
      {"preferred below the floor of 0.1", probabilities({{de, 0.30f}, {ja, 0.09f}}), {"ja"}, 32000,
       {"de", 0.30f, true, false}},
      {"preferred at exactly half and at the floor", probabilities({{de, 0.20f}, {ja, 0.10f}}), {"ja"}, 32000,
       {"ja", 0.10f, true, true}},
      {"top is itself preferred", probabilities({{de, 0.60f}, {ja, 0.35f}}), {"ja", "de"}, 32000,
       {"de", 0.60f, false, false}},
      {"best of several preferred", probabilities({{de, 0.40f}, {ja, 0.21f}, {fr, 0.25f}}), {"ja", "fr"}, 32000,
       {"fr", 0.25f, true, true}},
      {"equal top: the lower id wins", probabilities({{ja, 0.45f}, {en, 0.45f}}), {}, 32000,
       {"en", 0.45f, true, false}},
      {"unknown preferred codes are ignored", probabilities({{de, 0.9f}}), {"xx"}, 32000, {"de", 0.9f, false, false}},
      {"short recording needs review however probable", probabilities({{de, 0.99f}}), {}, 15999,
       {"de", 0.99f, true, false}},
      {"one second at 0.5 needs none", probabilities({{de, 0.5f}}), {}, 16000, {"de", 0.5f, false, false}},
      {"ids from 99 on never count", probabilities({{99, 0.95f}, {ja, 0.05f}}, 120), {}, 32000,
       {"ja", 0.05f, true, false}},
      {"non-finite and negative values are no candidates",
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.5f, 0.2f}, {}, 32000,
       {"es", 0.2f, true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhisperLanguageDetectionPolicy::select(c.probabilities, c.preferred, c.samples), c.expected) << c.name;
  }
}

TEST(WhisperLanguageDetectionPolicy, FailsWithoutAnyUsableProbability) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<float>> lists = {
      {},
      std::vector<float>(100, 0.0f),
      {-0.1f, nan, -std::numeric_limits<float>::infinity()},
      probabilities({{99, 1.0f}}),
  };
  for (const auto& list : lists) {
    EXPECT_EQ(WhisperLanguageDetectionPolicy::select(list, {}, 32000), std::unexpected(detectionFailed));
  }
}

}  // namespace
}  // namespace kiv
