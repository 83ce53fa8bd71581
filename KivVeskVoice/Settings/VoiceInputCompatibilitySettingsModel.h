#pragma once
// The settings row of the input-method helper ("Browser & app compatibility"): its state as an
// icon, a coloured title, a fixed explanation and the service's latest detail, the one action
// that fits the state, and the separate "Remove…" that only opens a confirmation. The service
// does all the work; this only chooses texts and which operation a click means.
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <optional>
#include <string>

namespace kiv {

struct VoiceInputCompatibilitySettingsModel {
  using State = InputMethodCompatibilityService::State;
  // What the primary button calls on the service.
  enum class Operation { none, installAndEnable, disable, remove };

  struct Detail {
    std::string text;  // the service's sentence, unchanged and selectable
    VoiceColor color = VoiceColor::orange;
    friend bool operator==(const Detail&, const Detail&) = default;
  };
  struct Alert {
    std::string title;
    std::string message;
    std::string removeTitle;  // destructive
    std::string cancelTitle;
    friend bool operator==(const Alert&, const Alert&) = default;
  };

  std::string systemImage;
  VoiceColor color = VoiceColor::orange;  // of the icon and the state title
  std::string heading;
  std::string stateTitle;
  std::string explanation;
  std::optional<Detail> detail;              // only while the service has something to say
  std::optional<std::string> actionTitle;    // the primary button, when the state offers one
  std::optional<std::string> removeTitle;    // "Remove…", when a healthy helper is installed
  friend bool operator==(const VoiceInputCompatibilitySettingsModel&,
                         const VoiceInputCompatibilitySettingsModel&) = default;

  // `servesTerminals`: the helper is the one route into terminals and browsers on this desktop,
  // and the row says so.
  static VoiceInputCompatibilitySettingsModel make(State state, const std::string& detailMessage,
                                                   bool servesTerminals = false);
  // The primary button decides by the state at the moment of the click, not by what it showed.
  static Operation primaryOperation(State state);
  static Alert removalAlert();
};

}  // namespace kiv
