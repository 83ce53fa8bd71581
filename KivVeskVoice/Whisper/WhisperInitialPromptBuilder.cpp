#include "KivVeskVoice/Whisper/WhisperInitialPromptBuilder.h"

#include "common/TextUnits.h"

namespace kiv::WhisperInitialPromptBuilder {

std::string make(std::string_view, const std::vector<std::string>& contextualStrings) {
  std::string prompt;
  std::size_t kept = 0;
  for (const std::string& term : contextualStrings) {
    if (kept == maximumTerms) break;
    const std::string clean = sanitizeUtf8(term);
    const std::string_view cut = prefixScalars(clean, maximumTermScalars);
    if (cut.empty()) continue;
    if (kept++ > 0) prompt += ", ";
    prompt += cut;
  }
  return std::string(prefixScalars(prompt, maximumPromptScalars));
}

}  // namespace kiv::WhisperInitialPromptBuilder
