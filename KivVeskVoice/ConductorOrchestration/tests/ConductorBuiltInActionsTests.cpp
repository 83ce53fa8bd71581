#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "conductorcore/ConductorIntentNormalizer.h"
#include "conductorcore/ConductorIntentPlanner.h"
#include "conductorcore/ConductorValidation.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kiv {
namespace {

using K = ConductorActionKind;
using R = ConductorActionRisk;
using Audio = ConductorSystemAudioCommand;

struct Row {
  std::string id;
  std::string title;
  std::string target;
  R risk;
  K kind;
  std::size_t aliasCount;
  std::string firstAlias;
  std::string lastAlias;
};

// The catalog as the user meets it, row by row. Targets spell the middle dot as U+00B7 with one
// space on each side.
const std::vector<Row>& expectedRows() {
  namespace web = ConductorActionCatalog::webAddresses;
  static const std::vector<Row> rows = {
      {"app.finder", "Finder", "Finder", R::low, K::OpenApplication{"com.apple.finder"}, 33, "open finder",
       "abre el gestor de archivos"},
      {"app.calendar", "Calendar", "Calendar", R::low, K::OpenApplication{"com.apple.iCal"}, 15, "open calendar",
       "inicia calendario"},
      {"app.mail", "Mail", "Mail", R::low, K::OpenApplication{"com.apple.mail"}, 25, "open mail", "abre el correo"},
      {"app.messages", "Messages", "Messages", R::low, K::OpenApplication{"com.apple.MobileSMS"}, 15, "open messages",
       "inicia mensajes"},
      {"app.safari", "Safari", "Safari", R::low, K::OpenApplication{"com.apple.Safari"}, 32, "open safari",
       "inicia el navegador"},
      {"app.music", "Music", "Music", R::low, K::OpenApplication{"com.apple.Music"}, 15, "open music",
       "inicia m\u00FAsica"},
      {"app.settings", "System Settings", "System Settings", R::low, K::OpenApplication{"com.apple.systempreferences"},
       20, "open system settings", "abre la configuraci\u00F3n"},
      {"app.telegram", "Telegram", "Telegram", R::low, K::OpenApplication{"ru.keepcoder.Telegram"}, 21, "open telegram",
       "テレグラム起動して"},
      {"web.gmail", "Gmail", "Gmail", R::medium, K::OpenHTTPSURL{std::string(web::gmail)}, 15, "open gmail",
       "inicia Gmail"},
      {"web.google-calendar", "Google Calendar", "Google Calendar", R::medium,
       K::OpenHTTPSURL{std::string(web::googleCalendar)}, 15, "open google calendar", "inicia Google Calendar"},
      {"web.notion", "Notion", "Notion", R::medium, K::OpenHTTPSURL{std::string(web::notion)}, 15, "open notion",
       "inicia Notion"},
      {"web.slack", "Slack", "Slack", R::medium, K::OpenHTTPSURL{std::string(web::slack)}, 15, "open slack",
       "inicia Slack"},
      {"web.github", "GitHub", "GitHub", R::medium, K::OpenHTTPSURL{std::string(web::github)}, 15, "open github",
       "inicia GitHub"},
      {"web.youtube", "YouTube", "YouTube", R::medium, K::OpenHTTPSURL{std::string(web::youtube)}, 19, "open youtube",
       "ユーチューブを起動して"},
      {"system.audio.volume-up", "Volume Up 10%", "System Output", R::low, K::SystemAudio{Audio::volumeUp10}, 13,
       "turn volume up", "sube el volumen"},
      {"system.audio.volume-down", "Volume Down 10%", "System Output", R::low, K::SystemAudio{Audio::volumeDown10}, 13,
       "turn volume down", "baja el volumen"},
      {"system.audio.mute", "Mute Output", "System Output", R::low, K::SystemAudio{Audio::mute}, 13, "mute",
       "silencia el audio"},
      {"system.audio.unmute", "Unmute Output", "System Output", R::low, K::SystemAudio{Audio::unmute}, 13, "unmute",
       "reactiva el audio"},
      {"system.audio.toggle-mute", "Toggle Mute", "System Output", R::low, K::SystemAudio{Audio::toggleMute}, 9,
       "toggle mute", "alterna el silencio"},
      {"local.files.search", "Find Files", "Finder \u00B7 Local Spotlight", R::low, K::SearchLocalFiles{}, 4,
       "ファイルを探して", "search local files"},
      {"knowledge.weather", "Weather", "Apple Weather \u00B7 online on request", R::low, K::QueryWeather{}, 4,
       "天気を教えて", "tell me the weather"},
      {"knowledge.song", "Identify Song", "ShazamKit \u00B7 microphone on request", R::low, K::IdentifySong{}, 5,
       "この曲は何", "identify this song"},
      {"knowledge.web", "Search & Answer", "Wikidata \u00B7 GDELT \u00B7 online on request", R::low, K::SearchWeb{}, 4,
       "インターネットで検索して", "look this up online"},
      {"system.calendar.create", "Create Calendar Event", "Default Calendar", R::medium, K::CreateCalendarEvent{}, 9,
       "add calendar event", "a\u00F1adir evento al calendario"},
  };
  return rows;
}

TEST(ConductorBuiltInActions, TheTwentyFourRowsInTableOrder) {
  const auto& actions = ConductorActionCatalog::builtInActions();
  const auto& rows = expectedRows();
  ASSERT_EQ(actions.size(), rows.size());
  std::size_t aliasTotal = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    const auto& action = actions[i];
    EXPECT_EQ(action.id(), rows[i].id);
    EXPECT_EQ(action.title(), rows[i].title);
    EXPECT_EQ(action.target(), rows[i].target);
    EXPECT_EQ(action.risk(), rows[i].risk);
    EXPECT_EQ(action.kind(), rows[i].kind);
    ASSERT_EQ(action.aliases().size(), rows[i].aliasCount);
    EXPECT_EQ(action.aliases().front(), rows[i].firstAlias);
    EXPECT_EQ(action.aliases().back(), rows[i].lastAlias);
    aliasTotal += action.aliases().size();
  }
  EXPECT_EQ(aliasTotal, 357u);
  EXPECT_EQ(actions.back().id(), "system.calendar.create");
}

TEST(ConductorBuiltInActions, AliasesKeepTheirCaseAccentsAndInnerSpaces) {
  std::map<std::string, std::vector<std::string>> byID;
  for (const auto& action : ConductorActionCatalog::builtInActions()) byID[action.id()] = action.aliases();
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"app.finder", "\u00F6ffne Finder"},
      {"app.settings", "ouvre r\u00E9glages syst\u00E8me"},
      {"app.telegram", "Telegram 開いて"},
      {"web.youtube", "YouTube を開いて"},
      {"web.google-calendar", "Google 캘린더 열어"},
      {"system.audio.unmute", "r\u00E9tablis le son"},
      {"system.calendar.create", "ajouter un \u00E9v\u00E9nement au calendrier"},
  };
  for (const auto& [id, alias] : samples) {
    const auto& aliases = byID.at(id);
    EXPECT_NE(std::ranges::find(aliases, alias), aliases.end()) << id << ": " << alias;
  }
}

TEST(ConductorBuiltInActions, WebAddressesPassTheHTTPSCheckWithTheirPaths) {
  namespace web = ConductorActionCatalog::webAddresses;
  const std::vector<std::pair<std::string_view, std::string>> expectedPaths = {
      {web::gmail, "/"},       {web::googleCalendar, "/"}, {web::notion, "/"},
      {web::slack, "/client"}, {web::github, "/"},         {web::youtube, "/"},
  };
  for (const auto& [address, path] : expectedPaths) {
    auto checked = ConductorActionRuntimeValidator::validatedHTTPSURL(address);
    ASSERT_TRUE(checked.has_value()) << address;
    EXPECT_EQ(checked->path, path) << address;
  }
  // Every web action opens one of these, and none is shared.
  std::set<std::string> opened;
  for (const auto& action : ConductorActionCatalog::builtInActions())
    if (const auto* url = std::get_if<K::OpenHTTPSURL>(&action.kind().value)) opened.insert(url->address);
  EXPECT_EQ(opened.size(), web::all.size());
}

// A Linux user says the desktop's names for the applications; the other system's names still work.
TEST(ConductorBuiltInActions, TheLinuxNamesOfTheApplicationsReachTheirActions) {
  const auto& actions = ConductorActionCatalog::builtInActions();
  const std::vector<std::pair<std::string, std::string>> spoken = {
      {"open files", "app.finder"},         {"Open the file manager.", "app.finder"},
      {"open finder", "app.finder"},        {"ファイルマネージャーを開いて", "app.finder"},
      {"open browser", "app.safari"},       {"open the web browser", "app.safari"},
      {"open Safari", "app.safari"},        {"öffne den Browser", "app.safari"},
      {"open email", "app.mail"},           {"open mail", "app.mail"},
      {"open settings", "app.settings"},    {"open system settings", "app.settings"},
      {"open calendar", "app.calendar"},    {"open music", "app.music"},
      {"open messages", "app.messages"},    {"open telegram", "app.telegram"},
  };
  for (const auto& [phrase, id] : spoken) {
    auto result = ConductorIntentPlanner::plan(phrase, actions);
    const auto* candidate = std::get_if<ConductorIntentPlannerResult::Candidate>(&result.value);
    ASSERT_NE(candidate, nullptr) << phrase;
    EXPECT_EQ(candidate->candidate.actionID, id) << phrase;
  }
}

// The alias planner calls two actions with one spoken form ambiguous; every built-in alias must
// name its own action alone.
TEST(ConductorBuiltInActions, EverySpokenFormNamesExactlyOneAction) {
  const auto& actions = ConductorActionCatalog::builtInActions();
  std::map<std::string, std::string> owner;
  for (const auto& action : actions) {
    for (const auto& alias : action.aliases()) {
      auto [it, inserted] = owner.emplace(ConductorIntentNormalizer::normalize(alias), action.id());
      EXPECT_TRUE(inserted || it->second == action.id())
          << alias << " of " << action.id() << " normalises like an alias of " << it->second;
    }
  }
  for (const auto& action : actions) {
    for (const auto& alias : action.aliases()) {
      auto result = ConductorIntentPlanner::plan(alias, actions);
      const auto* candidate = std::get_if<ConductorIntentPlannerResult::Candidate>(&result.value);
      ASSERT_NE(candidate, nullptr) << alias;
      EXPECT_EQ(candidate->candidate.actionID, action.id()) << alias;
    }
  }
}

}  // namespace
}  // namespace kiv
