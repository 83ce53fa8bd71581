#pragma once
// The Dictionary tab: the heading, the lock badge while a session is busy, and the three text
// cards (recognition terms, replacement rules, custom instructions) bound to the session
// controller's texts. The controller cuts each text to its limit from the end; the tab adds no
// check of its own.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/SharedViews/VoiceTextPreferenceSectionModel.h"

#include <array>
#include <optional>
#include <string>

namespace kiv {

// Which of the controller's texts a card edits.
enum class VoiceDictionaryText { recognitionTerms, replacementRules, customInstructions };

struct VoiceDictionarySettingsModel {
  struct LockBadge {
    std::string text;
    std::string systemImage;
    std::string accessibilityLabel;
    friend bool operator==(const LockBadge&, const LockBadge&) = default;
  };
  struct Card {
    VoiceDictionaryText text = VoiceDictionaryText::recognitionTerms;
    VoiceTextPreferenceSectionValues values;
    VoiceColor accent = VoiceColor::cyan;
    bool isDisabled = false;
    friend bool operator==(const Card&, const Card&) = default;
  };

  std::string title;
  std::string subtitle;
  std::optional<LockBadge> lockBadge;  // only while busy
  std::array<Card, 3> cards;
  friend bool operator==(const VoiceDictionarySettingsModel&, const VoiceDictionarySettingsModel&) = default;

  static VoiceDictionarySettingsModel make(bool isBusy);
};

}  // namespace kiv
