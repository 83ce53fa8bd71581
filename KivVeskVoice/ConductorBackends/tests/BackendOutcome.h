#pragma once
// A back-end's answer as one line of text, so a table of cases can say what it expects: the
// sentence of the back-end's own error, a platform error with its domain and code, "cancelled",
// or what the test makes of a value. A failing case then prints the sentence, which says more than
// two unequal errors would.
#include "KivVeskVoice/ConductorBackends/CalendarEventCreationError.h"
#include "KivVeskVoice/ConductorBackends/ConductorOnlineQueryError.h"
#include "KivVeskVoice/ConductorBackends/SongRecognitionError.h"
#include "KivVeskVoice/ConductorBackends/WeatherLookupError.h"
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorBackendError.h"
#include "platform/PlatformError.h"

#include <optional>
#include <string>

namespace kiv::testing_support {

inline std::string sentence(const ConductorBackendError& error) {
  if (const auto* weather = error.as<WeatherLookupError>()) return errorDescription(*weather);
  if (const auto* song = error.as<SongRecognitionError>()) return errorDescription(*song);
  if (const auto* calendar = error.as<CalendarEventCreationError>()) return localizedDescription(*calendar);
  if (const auto* online = error.as<ConductorOnlineQueryError>()) return online->errorDescription();
  if (const auto* platform = error.as<PlatformError>())
    return platform->domain + " " + std::to_string(platform->code) + ": " + platform->description;
  return "unknown error";
}
inline std::string sentence(WeatherLookupError error) { return errorDescription(error); }
inline std::string sentence(SongRecognitionError error) { return errorDescription(error); }
inline std::string sentence(CalendarEventCreationError error) { return localizedDescription(error); }
inline std::string sentence(const PlatformError& error) { return sentence(ConductorBackendError(error)); }

// `value` says what a value reads as.
template <class T, class Value>
std::string describe(const std::optional<ConductorAsyncResult<T, ConductorBackendError>>& result, Value value) {
  if (!result) return "no answer";
  if (result->isCancelled()) return "cancelled";
  if (result->hasError()) return sentence(result->error());
  return value(result->value());
}

}  // namespace kiv::testing_support
