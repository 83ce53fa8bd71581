#pragma once
// The two cards that summarise what shapes a dictation result: the Dictionary card (counts of
// recognition terms and replacement rules, whether a custom writing instruction is active, the
// way to the Dictionary settings) and the input-behaviour card (the fidelity choice, the
// chosen mode's description, the polish status; the language picker below it is a view of its
// own). Pure values from one reading of the controller.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"
#include "KivVeskVoice/Shell/VoiceDictationCardModel.h"
#include "textcore/VoiceFidelityMode.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct VoiceDictionaryCardModel {
  std::string description;
  // Recognition terms, then replacement rules.
  std::array<VoiceMetricTileModel, 2> metrics;
  VoiceLabelModel customInstruction;
  // Leads to the Dictionary settings tab.
  VoiceLabelModel editButton;
  friend bool operator==(const VoiceDictionaryCardModel&, const VoiceDictionaryCardModel&) = default;

  static VoiceDictionaryCardModel make(const VoiceContentInputs& in);
};

struct VoiceInputConfigurationCardModel {
  struct Segment {
    VoiceFidelityMode mode;
    std::string title;
    friend bool operator==(const Segment&, const Segment&) = default;
  };
  std::string fidelityLabel;
  // One per mode, in declaration order.
  std::vector<Segment> segments;
  VoiceFidelityMode selectedMode = VoiceFidelityMode::clean;
  // The mode cannot change while a session or Conductor work is under way.
  bool fidelityIsEnabled = true;
  std::string description;
  // Only in the polished mode: whether the on-device model will do it.
  std::optional<VoiceLabelModel> polishStatus;
  friend bool operator==(const VoiceInputConfigurationCardModel&, const VoiceInputConfigurationCardModel&) = default;

  static VoiceInputConfigurationCardModel make(const VoiceContentInputs& in);
};

namespace VoiceContentRules {

// The non-empty lines of a text: split at every newline (LF, VT, FF, CR, CR LF as one, NEL,
// U+2028, U+2029), each line trimmed of white space and newlines (no-break and ideographic
// spaces included). Taken on the raw text: duplicates and rules the engine would refuse count.
std::size_t dictionaryLineCount(std::string_view text);

}  // namespace VoiceContentRules

}  // namespace kiv
