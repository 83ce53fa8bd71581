#include "textcore/VoiceFidelityMode.h"

#include "textcore/RawValueCoding.h"

namespace kiv {

std::string_view rawValue(VoiceFidelityMode mode) {
  switch (mode) {
    case VoiceFidelityMode::raw: return "raw";
    case VoiceFidelityMode::clean: return "clean";
    case VoiceFidelityMode::polished: return "polished";
  }
  return "raw";
}

std::optional<VoiceFidelityMode> voiceFidelityModeFromRaw(std::string_view raw) {
  return caseWithRawValue(VoiceFidelityModes::allCases, raw);
}

void to_json(Json& json, VoiceFidelityMode mode) { json = std::string(rawValue(mode)); }

void from_json(const Json& json, VoiceFidelityMode& mode) {
  mode = decodeRawValue(json, voiceFidelityModeFromRaw, "fidelity mode");
}

}  // namespace kiv
