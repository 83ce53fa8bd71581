// Feeds a spoken command of at most 512 scalars to the calendar command parser, as the Conductor
// asks it first with every transcript. The first byte picks the time zone and the locale the
// command was spoken in; the rest is the transcript.
#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <unicode/timezone.h>

#include <array>
#include <memory>

namespace {

constexpr std::array zones{"Asia/Tokyo", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"};
constexpr std::array locales{"ja-JP", "en-US", "zh-Hans-CN", "ko-KR", "de-DE", "fr-FR", "es-ES", "it-IT"};

const kiv::CalendarEventCommandParser& parser(std::size_t zone) {
  static const auto parsers = [] {
    std::array<std::unique_ptr<kiv::CalendarEventCommandParser>, zones.size()> all;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(zones[i]));
      all[i] = std::make_unique<kiv::CalendarEventCommandParser>(*timeZone);
    }
    return all;
  }();
  return *parsers[zone];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto choice = data[0];
  const auto transcript = kiv::fuzz::spokenText(kiv::fuzz::bytes(data + 1, size - 1), 512);
  if (!transcript) return 0;
  // 2026-03-14 09:00 UTC, a Saturday two weeks before a change of daylight saving time.
  const kiv::ConductorDate now = kiv::conductorDate(1773478800000.0);
  const auto& chosen = parser(choice % zones.size());
  const char* locale = locales[(choice / zones.size()) % locales.size()];
  kiv::fuzz::readWithinTime([&] { (void)chosen.parse(*transcript, locale, now); });
  return 0;
}
