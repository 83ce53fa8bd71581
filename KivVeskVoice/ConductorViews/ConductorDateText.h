#pragma once
// Dates of the review cards written the way the user's locale writes them, through ICU, in a
// zone the caller names. Locale and zone are passed in, so the cards are pure and testable.
#include "conductorcore/ConductorDate.h"

#include <string>
#include <string_view>

namespace kiv {

// ICU's date and time styles; `none` leaves that part out.
enum class ConductorDateStyle { none, shortStyle, medium, longStyle };

struct ConductorDateText {
  ConductorDateText() = delete;

  // `date` in the styles of `localeIdentifier` (such as "en_US" or "de-DE"; empty means ICU's
  // default locale) in the zone `timeZoneIdentifier`. A zone ICU does not know (it would fall
  // back to "Etc/Unknown", which reads as GMT) is replaced by `fallbackTimeZoneIdentifier`;
  // when that is unknown too, by the host's zone. Empty only when ICU cannot format at all.
  static std::string format(ConductorDate date, ConductorDateStyle dateStyle, ConductorDateStyle timeStyle,
                            std::string_view localeIdentifier, std::string_view timeZoneIdentifier,
                            std::string_view fallbackTimeZoneIdentifier = {});

  // The identifier of the host's time zone as ICU detects it (the TZ variable, else
  // /etc/localtime), for callers that hand the user's zone to the cards.
  static std::string hostTimeZoneIdentifier();
};

}  // namespace kiv
