#pragma once
// Turns a raw recognizer transcript into clean dictation text without any language model: cuts
// it to a bound, decides the language, removes fillers, normalizes white space, controls and the
// spacing around punctuation, capitalizes English sentences and finishes Japanese text. Text
// inside a protected token is never changed. A pure value: any number of threads may use it.
#include "textcore/VoiceCleanupResult.h"
#include "textcore/VoiceFidelityMode.h"
#include "textcore/VoiceLanguage.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

class VoiceCleanupEngine {
 public:
  class Configuration {
   public:
    // Clamped to 1...100000.
    explicit Configuration(std::int64_t maxInputScalars);
    // Longest input examined, in Unicode scalars; longer input is cut.
    std::int64_t maxInputScalars() const { return maxInputScalars_; }
    friend bool operator==(const Configuration&, const Configuration&) = default;

   private:
    std::int64_t maxInputScalars_;
  };

  explicit VoiceCleanupEngine(Configuration configuration) : configuration_(configuration) {}
  const Configuration& configuration() const { return configuration_; }

  // Total: any text, including an empty one, gives a result. Text is valid UTF-8, as everywhere
  // past the boundary where outside text is repaired.
  VoiceCleanupResult process(std::string_view text, VoiceFidelityMode mode, VoiceLanguage language) const;
  // The same work, returning only the cleaned text.
  std::string cleanup(std::string_view text, VoiceFidelityMode mode, VoiceLanguage language) const;

  // A language other than automatic, unchanged; for automatic: japanese when any scalar is
  // kana, a CJK ideograph or half-width katakana, else english when any scalar lies in the Latin
  // blocks (U+0041-U+024F, U+1E00-U+1EFF), else other.
  static VoiceLanguage resolve(std::string_view text, VoiceLanguage language);

 private:
  Configuration configuration_;
};

}  // namespace kiv
