#pragma once
// The helper's one answer to a request. "blocked" means the helper cannot have inserted the
// text; "ambiguous" means it may have, so the application must not insert it another way.
#include "inputbridge/KivVoiceInputBridgeFrame.h"

#include <optional>
#include <string_view>

namespace kiv {

enum class KivVoiceInputMethodResponse { accepted, blocked, ambiguous };

std::string_view rawValue(KivVoiceInputMethodResponse response);
// Exact, case-sensitive match of a raw value.
std::optional<KivVoiceInputMethodResponse> kivVoiceInputMethodResponseFromRaw(std::string_view raw);

// Framed as a top-level JSON string holding the raw value.
template <>
struct KivVoiceBridgeJson<KivVoiceInputMethodResponse> {
  static std::optional<Json> encode(KivVoiceInputMethodResponse response);
  static std::optional<KivVoiceInputMethodResponse> decode(const Json& json);
};

}  // namespace kiv
