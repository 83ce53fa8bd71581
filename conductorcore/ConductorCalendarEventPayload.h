#pragma once
// The one calendar event that the create-event action is to create. Timing bounds that depend
// on the present are checked when a plan is made, not here.
#include "conductorcore/ConductorActionPlanError.h"
#include "conductorcore/ConductorCoding.h"

#include <expected>
#include <string>

namespace kiv {

enum class ConductorCalendarDurationSource { spoken, defaultThirtyMinutes, allDay };
std::string_view rawValue(ConductorCalendarDurationSource source);
std::optional<ConductorCalendarDurationSource> conductorCalendarDurationSourceFromRaw(std::string_view raw);

class ConductorCalendarEventPayload {
 public:
  static constexpr std::size_t maximumTitleScalars = 120;

  // Refuses with invalidCalendarEvent; stores the title trimmed and the rest as passed.
  static std::expected<ConductorCalendarEventPayload, ConductorActionPlanError> make(
      std::string_view title, ConductorDate startDate, ConductorDate endDate, bool isAllDay,
      std::string timeZoneIdentifier, ConductorCalendarDurationSource durationSource);

  // A zone the time-zone database names as a system zone (such as "Asia/Tokyo"); the one rule
  // for a plan's event and for the event written from it.
  static bool isKnownTimeZone(std::string_view identifier);

  const std::string& title() const { return title_; }
  ConductorDate startDate() const { return startDate_; }
  ConductorDate endDate() const { return endDate_; }
  bool isAllDay() const { return isAllDay_; }
  const std::string& timeZoneIdentifier() const { return timeZoneIdentifier_; }
  ConductorCalendarDurationSource durationSource() const { return durationSource_; }

  Json toJson() const;
  static ConductorDecoded<ConductorCalendarEventPayload> fromJson(const Json& json);

  friend bool operator==(const ConductorCalendarEventPayload&, const ConductorCalendarEventPayload&) = default;

 private:
  ConductorCalendarEventPayload() = default;
  std::string title_;
  ConductorDate startDate_;
  ConductorDate endDate_;
  bool isAllDay_ = false;
  std::string timeZoneIdentifier_;
  ConductorCalendarDurationSource durationSource_ = ConductorCalendarDurationSource::spoken;
};

}  // namespace kiv
