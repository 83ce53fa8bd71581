// The calendar command parser runs on the main thread before every other planner: one typical
// command per language, and commands at the 512-scalar limit. Goal: a typical command under
// 0.5 ms on one core, a command at the limit under 5 ms.
#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"
#include "common/TextUnits.h"

#include <benchmark/benchmark.h>
#include <unicode/gregocal.h>

#include <memory>
#include <string>
#include <utility>

namespace {

struct Command {
  const char* locale;
  std::string transcript;
};

const Command& command(int index) {
  static const Command commands[] = {
      {"ja-JP", "明日の午後3時に歯医者を予定に追加して"},
      {"en-US", "add dentist tomorrow at 3 pm to my calendar"},
      {"zh-CN", "明天下午3点把开会添加到日历"},
      {"ko-KR", "내일 오후 3시에 회의를 캘린더에 추가해줘"},
      {"de-DE", "morgen um 15 Uhr Zahnarzt in den Kalender eintragen"},
      {"fr-FR", "Ajoute dentiste à mon agenda demain à 15h30"},
      {"es-ES", "Añade cena al calendario mañana a las 20"},
  };
  return commands[index];
}

// `head`, `filler` as often as it fits, `tail`, then `pad` (one scalar) up to 512 scalars.
std::string atLimit(std::string_view head, std::string_view filler, std::string_view tail, std::string_view pad) {
  std::string text(head);
  while (kiv::scalarCount(text) + kiv::scalarCount(filler) + kiv::scalarCount(tail) <= 512) text += filler;
  text += tail;
  while (kiv::scalarCount(text) < 512) text += pad;
  return text;
}

// Three worst cases for the expressions: a long title, a run of white space inside the title,
// and Japanese text with many month-day dates to complete.
std::pair<const char*, std::string> longCommand(int kind) {
  switch (kind) {
    case 0: return {"en-US", atLimit("add ", "team review ", "tomorrow at 3 pm to my calendar", " ")};
    case 1: return {"en-US", atLimit("add dentist", " ", " tomorrow at 3 pm to my calendar", " ")};
    default: return {"ja-JP", atLimit("明日の午後3時に", "5月3日と", "会議を予定に追加", "。")};
  }
}

std::unique_ptr<kiv::CalendarEventCommandParser> tokyoParser() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Asia/Tokyo"));
  return std::make_unique<kiv::CalendarEventCommandParser>(*zone);
}

// Saturday 3 May 2025, noon in Tokyo.
constexpr kiv::ConductorDate now = kiv::conductorDate(1746241200000.0);

void BM_ParseTypicalCommand(benchmark::State& state) {
  const auto parser = tokyoParser();
  const Command& c = command(static_cast<int>(state.range(0)));
  state.SetLabel(c.locale);
  for (auto _ : state) benchmark::DoNotOptimize(parser->parse(c.transcript, c.locale, now));
}
BENCHMARK(BM_ParseTypicalCommand)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

void BM_ParseLongCommand(benchmark::State& state) {
  const auto parser = tokyoParser();
  const auto [locale, transcript] = longCommand(static_cast<int>(state.range(0)));
  state.SetLabel(std::to_string(kiv::scalarCount(transcript)) + " scalars");
  for (auto _ : state) benchmark::DoNotOptimize(parser->parse(transcript, locale, now));
}
BENCHMARK(BM_ParseLongCommand)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
