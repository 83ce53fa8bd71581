#include "KivVeskVoice/ConductorViews/ConductorDateText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace kiv {
namespace {

icu::DateFormat::EStyle icuStyle(ConductorDateStyle style) {
  switch (style) {
    case ConductorDateStyle::none:
      return icu::DateFormat::kNone;
    case ConductorDateStyle::shortStyle:
      return icu::DateFormat::kShort;
    case ConductorDateStyle::medium:
      return icu::DateFormat::kMedium;
    case ConductorDateStyle::longStyle:
      return icu::DateFormat::kLong;
  }
  return icu::DateFormat::kNone;
}

// ICU answers an identifier it does not know with a copy of its unknown zone instead of
// failing; only a comparison with that zone tells.
std::unique_ptr<icu::TimeZone> knownZone(std::string_view identifier) {
  if (identifier.empty()) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())))));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

}  // namespace

std::string ConductorDateText::format(ConductorDate date, ConductorDateStyle dateStyle, ConductorDateStyle timeStyle,
                                      std::string_view localeIdentifier, std::string_view timeZoneIdentifier,
                                      std::string_view fallbackTimeZoneIdentifier) {
  const std::string localeName(localeIdentifier);
  const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
  std::unique_ptr<icu::DateFormat> formatter(
      icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
  if (!formatter) return {};
  std::unique_ptr<icu::TimeZone> zone = knownZone(timeZoneIdentifier);
  if (!zone) zone = knownZone(fallbackTimeZoneIdentifier);
  if (!zone) zone.reset(icu::TimeZone::detectHostTimeZone());
  formatter->adoptTimeZone(zone.release());
  icu::UnicodeString text;
  formatter->format(static_cast<UDate>(millisecondsSince1970(date)), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string ConductorDateText::hostTimeZoneIdentifier() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

}  // namespace kiv
