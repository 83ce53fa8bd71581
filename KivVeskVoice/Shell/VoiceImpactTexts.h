#pragma once
// The two values the impact card shows, from the usage totals, in the user's locale.
#include "KivVeskVoice/Usage/VoiceUsageSnapshot.h"

#include <string>
#include <string_view>

namespace kiv {

struct VoiceImpactTexts {
  // Shown before any dictation, and when the duration cannot be formatted; never translated.
  static constexpr std::string_view kNoValue = "\u2014";

  // The word total, grouped as the locale groups digits.
  static std::string wordsDictatedText(const VoiceUsageSnapshot& snapshot, std::string_view localeIdentifier);

  // The estimated time saved: kNoValue before the first dictation; "Less than 1 min" between
  // 0 and 60 s; otherwise the locale's narrow duration, hours and minutes from one hour on,
  // minutes alone below, a zero part written out. Remainders under a minute are dropped, so
  // the saving is never overstated.
  static std::string savedTimeText(const VoiceUsageSnapshot& snapshot, std::string_view localeIdentifier);
};

}  // namespace kiv
