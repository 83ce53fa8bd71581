#include "conductorcore/ConductorCalendarEventPayload.h"

#include "conductorcore/ConductorValidation.h"

#include <array>
#include <unicode/timezone.h>

namespace kiv {
namespace {

constexpr std::array<std::string_view, 3> durationRawValues = {"spoken", "defaultThirtyMinutes", "allDay"};

}  // namespace

bool ConductorCalendarEventPayload::isKnownTimeZone(std::string_view identifier) {
  if (identifier.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool isSystemID = false;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(identifier), canonical, isSystemID, status);
  return U_SUCCESS(status) && isSystemID;
}

std::string_view rawValue(ConductorCalendarDurationSource source) {
  return durationRawValues[static_cast<std::size_t>(source)];
}

std::optional<ConductorCalendarDurationSource> conductorCalendarDurationSourceFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<ConductorCalendarDurationSource>(durationRawValues, raw);
}

std::expected<ConductorCalendarEventPayload, ConductorActionPlanError> ConductorCalendarEventPayload::make(
    std::string_view title, ConductorDate startDate, ConductorDate endDate, bool isAllDay,
    std::string timeZoneIdentifier, ConductorCalendarDurationSource durationSource) {
  auto refuse = std::unexpected(ConductorActionPlanError::invalidCalendarEvent);
  if (!ConductorValidation::isSafeDisplayText(title, maximumTitleScalars)) return refuse;
  if (!isFinite(startDate) || !isFinite(endDate) || !(endDate > startDate)) return refuse;
  if (!isKnownTimeZone(timeZoneIdentifier)) return refuse;
  if (isAllDay != (durationSource == ConductorCalendarDurationSource::allDay)) return refuse;
  ConductorCalendarEventPayload event;
  event.title_ = std::string(ConductorValidation::trimmed(title));
  event.startDate_ = startDate;
  event.endDate_ = endDate;
  event.isAllDay_ = isAllDay;
  event.timeZoneIdentifier_ = std::move(timeZoneIdentifier);
  event.durationSource_ = durationSource;
  return event;
}

Json ConductorCalendarEventPayload::toJson() const {
  namespace cc = conductor_coding;
  return Json::object({{"title", title_},
                       {"startDate", cc::dateJson(startDate_)},
                       {"endDate", cc::dateJson(endDate_)},
                       {"isAllDay", isAllDay_},
                       {"timeZoneIdentifier", timeZoneIdentifier_},
                       {"durationSource", std::string(rawValue(durationSource_))}});
}

ConductorDecoded<ConductorCalendarEventPayload> ConductorCalendarEventPayload::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  ConductorCalendarEventPayload event;
  auto title = cc::string(json, "title");
  if (!title) return std::unexpected(title.error());
  auto start = cc::date(json, "startDate");
  if (!start) return std::unexpected(start.error());
  auto end = cc::date(json, "endDate");
  if (!end) return std::unexpected(end.error());
  auto allDay = cc::boolean(json, "isAllDay");
  if (!allDay) return std::unexpected(allDay.error());
  auto zone = cc::string(json, "timeZoneIdentifier");
  if (!zone) return std::unexpected(zone.error());
  auto rawDuration = cc::string(json, "durationSource");
  if (!rawDuration) return std::unexpected(rawDuration.error());
  auto duration = conductorCalendarDurationSourceFromRaw(*rawDuration);
  if (!duration)
    return cc::dataCorrupted("Cannot initialize ConductorCalendarDurationSource from invalid value " + *rawDuration);
  event.title_ = std::move(*title);
  event.startDate_ = *start;
  event.endDate_ = *end;
  event.isAllDay_ = *allDay;
  event.timeZoneIdentifier_ = std::move(*zone);
  event.durationSource_ = *duration;
  return event;
}

}  // namespace kiv
