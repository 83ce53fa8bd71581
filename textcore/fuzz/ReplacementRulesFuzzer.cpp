// Feeds replacement rules and a transcript to the replacement engine with the application's own
// limits, as a dictation's completion reads the rules text from the settings and applies it.
// The input is the rules text, a NUL, then the transcript.
#include "testsupport/fuzz/FuzzInput.h"
#include "textcore/VoiceReplacementEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kiv::VoiceReplacementEngine engine(
      kiv::VoiceReplacementEngine::Configuration(100, 64, 512, 16000, 16000, 64000, 100000, 8192));
  const std::string_view input = kiv::fuzz::bytes(data, size);
  const auto split = input.find('\0');
  const std::string rulesText = kiv::sanitizeUtf8(input.substr(0, split));
  const std::string transcript =
      split == std::string_view::npos ? std::string() : kiv::sanitizeUtf8(input.substr(split + 1));
  kiv::fuzz::readWithinTime([&] {
    const auto rules = engine.parseRules(rulesText);
    (void)engine.apply(transcript, rules);
  });
  return 0;
}
