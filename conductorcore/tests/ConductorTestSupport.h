#pragma once
// Small builders shared by the action-model tests.
#include "conductorcore/ConductorActionPlan.h"
#include "conductorcore/ConductorActionPolicy.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kiv::testing_support {

// 2023-11-14T22:13:20Z, a whole number of milliseconds.
inline constexpr double kNowMs = 1700000000000.0;
inline ConductorDate atMs(double ms) { return conductorDate(ms); }
inline ConductorDate now() { return conductorDate(kNowMs); }

inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

inline ConductorActionDefinition definition(
    std::string id, std::vector<std::string> aliases,
    ConductorActionKind kind = ConductorActionKind::OpenApplication{"com.apple.mail"},
    ConductorActionRisk risk = ConductorActionRisk::low, std::string title = "Mail", std::string target = "Mail") {
  auto made = ConductorActionDefinition::make(std::move(id), title, target, std::move(aliases), risk, std::move(kind));
  EXPECT_TRUE(made.has_value()) << "definition refused";
  return std::move(*made);
}

inline Uuid fixedUuid() { return *Uuid::parse("6BA7B810-9DAD-41D1-80B4-00C04FD430C8"); }

inline constexpr std::string_view kCatalogVersion = "production.1.5.0.0";

// One action of each kind and of the risks the policies tell apart.
inline std::vector<ConductorActionDefinition> sampleCatalog() {
  using K = ConductorActionKind;
  using R = ConductorActionRisk;
  return {
      definition("app.mail", {"open mail"}),
      definition("app.notes", {"open notes"}, K::OpenApplication{"com.apple.Notes"}, R::medium, "Notes", "Notes"),
      definition("web.docs", {"open docs"}, K::OpenHTTPSURL{"https://docs.example.com/start"}, R::medium, "Docs",
                 "docs.example.com"),
      definition("web.bank", {"open bank"}, K::OpenHTTPSURL{"https://bank.example.com/"}, R::high, "Bank",
                 "bank.example.com"),
      definition("system.audio.mute", {"mute"}, K::SystemAudio{ConductorSystemAudioCommand::mute}, R::low, "Mute",
                 "Output"),
      definition("shortcut.daily", {"run daily"}, K::RunShortcut{"Daily"}, R::high, "Daily", "Shortcuts"),
      definition("shortcut.summarize", {"summarize this"}, K::RunShortcutWithSelectedText{"Summarize"}, R::high,
                 "Summarize", "Shortcuts"),
      definition("system.calendar.create", {"add to my calendar"}, K::CreateCalendarEvent{}, R::medium, "Calendar",
                 "Calendar"),
      definition("query.files", {"find files"}, K::SearchLocalFiles{}, R::low, "Files", "Finder"),
      definition("query.weather", {"weather"}, K::QueryWeather{}, R::low, "Weather", "Weather"),
      definition("query.song", {"identify song"}, K::IdentifySong{}, R::low, "Song", "Song recognition"),
      definition("query.web", {"search the web"}, K::SearchWeb{}, R::low, "Web", "Web search"),
      definition("query.web.reviewed", {"search carefully"}, K::SearchWeb{}, R::medium, "Web", "Web search"),
  };
}

struct PlanRequest {
  std::string actionID = "app.mail";
  std::string sourceText = "open mail";
  ConductorPlannerSource source = ConductorPlannerSource::deterministic;
  std::optional<ConductorActionInput> input;
  std::optional<ConductorCalendarEventPayload> calendarEvent;
  std::optional<ConductorReadQueryPayload> readQuery;
  std::string catalogVersion = std::string(kCatalogVersion);
  double nowMs = kNowMs;
  double lifetime = 120;
  Uuid id = fixedUuid();

  std::expected<ConductorActionPlan, ConductorActionPlanError> make(
      const std::vector<ConductorActionDefinition>& catalog = sampleCatalog()) const {
    return ConductorActionPolicy::makePlan({actionID, source}, catalog, catalogVersion, sourceText, input,
                                           calendarEvent, readQuery, id, conductorDate(nowMs), lifetime);
  }
};

// A plan that plan making accepts; fails the test otherwise.
inline ConductorActionPlan madePlan(const PlanRequest& request) {
  auto plan = request.make();
  EXPECT_TRUE(plan.has_value()) << "plan refused: " << (plan ? -1 : static_cast<int>(plan.error()));
  return std::move(*plan);
}

// A copy of `plan` with one field changed through the encoded form, its digest left as it was:
// what a plan altered after it was made looks like.
template <class Change>
ConductorActionPlan tampered(const ConductorActionPlan& plan, Change change) {
  Json j = plan.toJson();
  change(j);
  auto decoded = ConductorActionPlan::fromJson(j);
  EXPECT_TRUE(decoded.has_value());
  return std::move(*decoded);
}

// The same change with the digest recomputed: a consistent plan that plan making never made.
template <class Change>
ConductorActionPlan forged(const ConductorActionPlan& plan, Change change) {
  Json j = plan.toJson();
  change(j);
  j["digest"] = ConductorPlanDigest::compute(*ConductorActionPlan::fromJson(j));
  return *ConductorActionPlan::fromJson(j);
}

}  // namespace kiv::testing_support
