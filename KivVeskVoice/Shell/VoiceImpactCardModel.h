#pragma once
// What the overview's impact card shows from the usage totals: its header, the two metric
// tiles (each read by assistive technologies as one element, "title: value"), and the two
// sentences on how the estimate is made and what is stored.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Usage/VoiceUsageSnapshot.h"

#include <array>
#include <string>
#include <string_view>

namespace kiv {

struct VoiceImpactMetric {
  std::string title;
  std::string value;
  std::string systemImage;
  VoiceColor accent = VoiceColor::cyan;
  // "title: value".
  std::string accessibilityLabel() const { return title + ": " + value; }
  friend bool operator==(const VoiceImpactMetric&, const VoiceImpactMetric&) = default;
};

struct VoiceImpactCardModel {
  std::string title;
  std::string systemImage;
  std::array<VoiceImpactMetric, 2> tiles;
  std::string estimateNote;
  std::string storageNote;
  std::string storageSymbol;
  friend bool operator==(const VoiceImpactCardModel&, const VoiceImpactCardModel&) = default;

  // Numbers and durations in `localeIdentifier` (the user's current locale).
  static VoiceImpactCardModel make(const VoiceUsageSnapshot& snapshot, std::string_view localeIdentifier);
};

}  // namespace kiv
