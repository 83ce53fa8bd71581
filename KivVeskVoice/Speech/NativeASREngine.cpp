#include "KivVeskVoice/Speech/NativeASREngine.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string_view rawValue(NativeASREngine engine) {
  switch (engine) {
    case NativeASREngine::standard: return "standard";
    case NativeASREngine::parakeet: return "parakeet";
  }
  return "standard";
}

std::optional<NativeASREngine> nativeASREngineFromRaw(std::string_view raw) {
  for (auto engine : NativeASREngines::allCases)
    if (rawValue(engine) == raw) return engine;
  return std::nullopt;
}

std::string title(NativeASREngine engine) {
  switch (engine) {
    // Product names; looked up only so that a desktop without Apple's recognizer can name
    // what it really uses.
    case NativeASREngine::standard: return VoiceL10n::lookup("Whisper / Apple");
    case NativeASREngine::parakeet: return "Parakeet Japanese \u00B7 " + VoiceL10n::lookup("Experimental");
  }
  return {};
}

NativeASREngine NativeASREngines::restoreSelection(PreferencesStore& defaults) {
  const auto stored = defaults.stringValue(selectionKey);
  if (!stored) return NativeASREngine::standard;
  const NativeASREngine engine = nativeASREngineFromRaw(*stored).value_or(NativeASREngine::standard);
  if (*stored != rawValue(engine)) defaults.set(selectionKey, std::string(rawValue(engine)));
  return engine;
}

}  // namespace kiv
