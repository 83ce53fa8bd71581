#include "speechruntime/WhisperLanguageDetection.h"

#include <algorithm>
#include <cmath>

#include "common/TextUnits.h"
#include "speechruntime/WhisperShim.h"

namespace kiv {

namespace {

bool isAutomatic(std::string_view code) { return code == "auto" || code == "automatic"; }

// whisper.cpp reads a C string: a code with an embedded NUL would be read as its prefix.
std::int32_t languageID(std::string_view code) {
  if (code.find('\0') != std::string_view::npos) return -1;
  return kiv_whisper_language_id(std::string(code).c_str());
}

// The canonical code of a supported language, or none.
std::optional<std::string> canonicalCode(std::string_view code) {
  const std::int32_t id = languageID(code);
  if (id < 0 || id >= WhisperLanguageSupport::supportedLanguageCount) return std::nullopt;
  const char* canonical = kiv_whisper_language_code(id);
  if (canonical == nullptr) return std::nullopt;
  return std::string(canonical);
}

struct Candidate {
  std::int32_t id;
  float probability;
};

// Highest probability first; the lower id among equals.
bool better(const Candidate& a, const Candidate& b) {
  return a.probability > b.probability || (a.probability == b.probability && a.id < b.id);
}

}  // namespace

std::optional<std::int32_t> WhisperLanguageSupport::tokenID(std::string_view code) {
  const std::int32_t id = languageID(code);
  if (id < 0) return std::nullopt;
  return id;
}

std::expected<std::string, WhisperInferenceError> WhisperLanguageDetectionPolicy::validatedCode(
    std::string_view requested) {
  if (isAutomatic(requested)) return std::string("auto");
  if (auto code = canonicalCode(requested)) return *code;
  return std::unexpected(WhisperInferenceError::UnsupportedLanguage{});
}

std::expected<std::vector<std::string>, WhisperInferenceError> WhisperLanguageDetectionPolicy::canonicalPreferredCodes(
    std::span<const std::string> preferred) {
  std::vector<std::string> codes;
  codes.reserve(preferred.size());
  for (const std::string& code : preferred) {
    if (isAutomatic(code)) {
      codes.emplace_back("auto");
      continue;
    }
    auto canonical = canonicalCode(code);
    if (!canonical) return std::unexpected(WhisperInferenceError::UnsupportedLanguage{});
    codes.push_back(std::move(*canonical));
  }
  if (codes.size() > maximumPreferredLanguages || std::ranges::find(codes, "auto") != codes.end()) {
    return std::unexpected(WhisperInferenceError::UnsupportedLanguage{});
  }
  return codes;
}

std::expected<WhisperLanguageDetection, WhisperInferenceError> WhisperLanguageDetectionPolicy::select(
    std::span<const float> probabilities, std::span<const std::string> preferredCodes, std::int64_t sampleCount) {
  const auto limit = std::min<std::size_t>(probabilities.size(), WhisperLanguageSupport::supportedLanguageCount);
  std::vector<Candidate> candidates;
  for (std::size_t id = 0; id < limit; ++id) {
    const float p = probabilities[id];
    if (p > 0 && std::isfinite(p)) candidates.push_back({static_cast<std::int32_t>(id), p});
  }
  if (candidates.empty()) return std::unexpected(WhisperInferenceError::LanguageDetectionFailed{});

  const Candidate top = *std::ranges::min_element(candidates, better);

  std::vector<std::int32_t> preferredIDs;
  for (const std::string& code : preferredCodes) {
    const std::int32_t id = languageID(code);
    if (id >= 0) preferredIDs.push_back(id);
  }
  std::optional<Candidate> bestPreferred;
  for (const Candidate& candidate : candidates) {
    if (std::ranges::find(preferredIDs, candidate.id) == preferredIDs.end()) continue;
    if (!bestPreferred || better(candidate, *bestPreferred)) bestPreferred = candidate;
  }

  Candidate chosen = top;
  if (bestPreferred && bestPreferred->probability >= minimumPreferredProbability &&
      bestPreferred->probability >= top.probability / 2) {
    chosen = *bestPreferred;
  }

  const char* code = kiv_whisper_language_code(chosen.id);
  if (code == nullptr || !isValidUtf8(code)) {
    return std::unexpected(WhisperInferenceError::LanguageDetectionFailed{});
  }
  return WhisperLanguageDetection{
      .code = code,
      .probability = chosen.probability,
      .needsReview = chosen.probability < reviewProbability || sampleCount < reviewSampleCount,
      .preferredLanguageApplied = chosen.id != top.id,
  };
}

}  // namespace kiv
