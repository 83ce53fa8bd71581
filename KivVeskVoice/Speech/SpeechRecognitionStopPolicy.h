#pragma once
// How long a stopping session waits for the recognizer's final result: briefly when the text
// already ends a sentence, longer otherwise, and always longer for Japanese.
#include <chrono>
#include <string_view>

namespace kiv {

struct SpeechRecognitionStopPolicy {
  static std::chrono::milliseconds finalizationTimeout(std::string_view text, std::string_view localeIdentifier);
};

}  // namespace kiv
