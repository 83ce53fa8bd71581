#include "inputbridge/KivVoiceInputMethodResponse.h"

namespace kiv {

std::string_view rawValue(KivVoiceInputMethodResponse response) {
  switch (response) {
    case KivVoiceInputMethodResponse::accepted: return "accepted";
    case KivVoiceInputMethodResponse::blocked: return "blocked";
    case KivVoiceInputMethodResponse::ambiguous: return "ambiguous";
  }
  return "ambiguous";
}

std::optional<KivVoiceInputMethodResponse> kivVoiceInputMethodResponseFromRaw(std::string_view raw) {
  for (auto r : {KivVoiceInputMethodResponse::accepted, KivVoiceInputMethodResponse::blocked,
                 KivVoiceInputMethodResponse::ambiguous}) {
    if (rawValue(r) == raw) return r;
  }
  return std::nullopt;
}

std::optional<Json> KivVoiceBridgeJson<KivVoiceInputMethodResponse>::encode(
    KivVoiceInputMethodResponse response) {
  return Json(std::string(rawValue(response)));
}

std::optional<KivVoiceInputMethodResponse> KivVoiceBridgeJson<KivVoiceInputMethodResponse>::decode(
    const Json& json) {
  if (!json.is_string()) return std::nullopt;
  return kivVoiceInputMethodResponseFromRaw(json.get_ref<const std::string&>());
}

}  // namespace kiv
