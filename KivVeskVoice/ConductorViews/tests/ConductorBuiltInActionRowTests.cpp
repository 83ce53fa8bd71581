// The catalog rows name a built-in action by its exact identifier and its kind; any other
// identifier keeps the action's own title, as stored.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorViews/ConductorBuiltInActionRow.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv {
namespace {

ConductorActionDefinition definition(std::string id, std::string_view title, ConductorActionKind kind,
                                     std::string_view target = "target") {
  auto made = ConductorActionDefinition::make(id, title, target, {"some phrase"}, ConductorActionRisk::high,
                                              std::move(kind));
  if (!made) throw std::runtime_error("invalid test action " + id);
  return *made;
}

TEST(ConductorBuiltInActionRow, EveryBuiltInActionHasItsNameKindIconAndColour) {
  struct Row {
    std::string name;
    std::string kind;
    std::string image;
    VoiceColor tint;
  };
  const std::vector<Row> expected = {
      {"Finder", "Mac app", "app", VoiceColor::cyan},
      {"Calendar", "Mac app", "app", VoiceColor::cyan},
      {"Mail", "Mac app", "app", VoiceColor::cyan},
      {"Messages", "Mac app", "app", VoiceColor::cyan},
      {"Safari", "Mac app", "app", VoiceColor::cyan},
      {"Music", "Mac app", "app", VoiceColor::cyan},
      {"System Settings", "Mac app", "app", VoiceColor::cyan},
      {"Telegram", "Mac app", "app", VoiceColor::cyan},
      {"Gmail", "Fixed website", "safari", VoiceColor::purple},
      {"Google Calendar", "Fixed website", "safari", VoiceColor::purple},
      {"Notion", "Fixed website", "safari", VoiceColor::purple},
      {"Slack", "Fixed website", "safari", VoiceColor::purple},
      {"GitHub", "Fixed website", "safari", VoiceColor::purple},
      {"YouTube", "Fixed website", "safari", VoiceColor::purple},
      {"Volume Up 10%", "System audio", "speaker.wave.2", VoiceColor::green},
      {"Volume Down 10%", "System audio", "speaker.wave.2", VoiceColor::green},
      {"Mute Output", "System audio", "speaker.wave.2", VoiceColor::green},
      {"Unmute Output", "System audio", "speaker.wave.2", VoiceColor::green},
      {"Toggle Mute", "System audio", "speaker.wave.2", VoiceColor::green},
      {"Find Files", "Local file search", "doc.text.magnifyingglass", VoiceColor::blue},
      {"Weather", "Online weather", "cloud.sun", VoiceColor::cyan},
      {"Identify Song", "Song recognition", "waveform.badge.magnifyingglass", VoiceColor::pink},
      {"Search & Answer", "Internet search", "globe", VoiceColor::indigo},
      // The calendar action closes the catalog.
      {"Create Calendar Event", "Calendar write", "calendar.badge.plus", VoiceColor::orange},
  };
  const auto& catalog = ConductorActionCatalog::builtInActions();
  ASSERT_EQ(catalog.size(), expected.size());
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const ConductorBuiltInActionRow row(catalog[i], {});
    EXPECT_EQ(row.id, catalog[i].id());
    EXPECT_EQ(row.localizedTitle, expected[i].name) << catalog[i].id();
    EXPECT_EQ(row.kindTitle, expected[i].kind) << catalog[i].id();
    EXPECT_EQ(row.systemImage, expected[i].image) << catalog[i].id();
    EXPECT_EQ(row.tint, expected[i].tint) << catalog[i].id();
    EXPECT_EQ(row.unavailableReason, std::nullopt) << catalog[i].id();
  }
}

// One rule for the rows and the counts: an application action runs where the desktop has a
// trusted counterpart (and names it), the file search where the file manager takes searches,
// song matching nowhere on Linux; everything else runs.
TEST(ConductorBuiltInActionRow, AvailabilityFollowsTheDesktopNow) {
  using U = ConductorActionAvailability::Unavailability;
  SimulatedWorkspace desktop;
  desktop.counterparts["com.apple.mail"] = {"thunderbird.desktop", "Thunderbird Mail", "file:///usr/share/t.desktop"};
  desktop.untrustedCounterparts.insert("com.apple.Safari");
  desktop.acceptsSearches = false;
  const auto& catalog = ConductorActionCatalog::builtInActions();
  auto rowOf = [&](std::string_view id) {
    const auto it = std::ranges::find(catalog, id, &ConductorActionDefinition::id);
    EXPECT_NE(it, catalog.end()) << id;
    return ConductorBuiltInActionRow(*it, ConductorActionAvailability::of(*it, desktop));
  };
  struct Case {
    std::string_view id;
    std::optional<U> unavailability;
    std::optional<std::string> counterpartLine;
  };
  const std::vector<Case> cases = {
      {"app.mail", std::nullopt, "Opens Thunderbird Mail"},
      {"app.safari", U::untrustedCounterpart, std::nullopt},
      {"app.finder", U::noCounterpart, std::nullopt},
      {"local.files.search", U::noFileSearch, std::nullopt},
      {"knowledge.song", U::noSongRecognition, std::nullopt},
      {"knowledge.weather", std::nullopt, std::nullopt},
      {"system.calendar.create", std::nullopt, std::nullopt},
      {"web.github", std::nullopt, std::nullopt},
  };
  const std::map<U, std::string> reasons = {
      {U::noCounterpart, "Unavailable: no application of this kind is installed or set as the default here."},
      {U::untrustedCounterpart,
       "Unavailable: the application set for this was not installed by the system, so KivVoice does not open it."},
      {U::noFileSearch, "Unavailable: the default file manager takes no search requests (GNOME Files does)."},
      {U::noSongRecognition, "Unavailable on Linux: no song recognition service is available."},
  };
  for (const auto& c : cases) {
    const auto row = rowOf(c.id);
    EXPECT_EQ(row.unavailableReason, c.unavailability ? std::optional(reasons.at(*c.unavailability)) : std::nullopt)
        << c.id;
    EXPECT_EQ(row.counterpartLine, c.counterpartLine) << c.id;
  }
  // 24 built-ins less seven applications without a trusted counterpart, the file search and
  // the song.
  EXPECT_EQ(ConductorActionAvailability::runnableBuiltInActionCount(desktop), 15u);
  desktop.acceptsSearches = true;
  desktop.counterparts["com.apple.finder"] = {"org.gnome.Nautilus.desktop", "Files", "file:///usr/share/n.desktop"};
  EXPECT_EQ(ConductorActionAvailability::runnableBuiltInActionCount(desktop), 17u);
  EXPECT_EQ(rowOf("app.finder").counterpartLine, "Opens Files");
}

TEST(ConductorBuiltInActionRow, OnlyAKnownIdentifierIsLookedUp) {
  VoiceL10n::setTable({{"System Settings", "Systemeinstellungen"},
                       {"Apple Shortcut", "Apple-Kurzbefehl"},
                       {"My Lamp", "must not be looked up"},
                       {"Volume Up 10%", "Lauter 10 %"}});
  struct Row {
    ConductorActionDefinition action;
    std::string name;
    std::string kind;
    std::string image;
    VoiceColor tint;
  };
  const std::vector<Row> rows = {
      // The identifier decides, whatever the stored title says.
      {definition("app.settings", "Preferences", ConductorActionKind::OpenApplication{"com.apple.systempreferences"}),
       "Systemeinstellungen", "Mac app", "app", VoiceColor::cyan},
      {definition("shortcut.my-lamp", "My Lamp", ConductorActionKind::RunShortcut{"My Lamp"}), "My Lamp",
       "Apple-Kurzbefehl", "square.on.square", VoiceColor::orange},
      {definition("context.summarize", "Summarize", ConductorActionKind::RunShortcutWithSelectedText{"Summarize"}),
       "Summarize", "Context Routine", "selection.pin.in.out", VoiceColor::red},
      // Identifiers compare whole: a longer one is unknown.
      {definition("app.settings.extra", "Extra", ConductorActionKind::OpenApplication{"com.example.extra"}), "Extra",
       "Mac app", "app", VoiceColor::cyan},
      {definition("system.audio.volume-up", "Volume up",
                  ConductorActionKind::SystemAudio{ConductorSystemAudioCommand::volumeUp10}),
       "Lauter 10 %", "System audio", "speaker.wave.2", VoiceColor::green},
  };
  for (const auto& row : rows) {
    const ConductorBuiltInActionRow view(row.action, {});
    EXPECT_EQ(view.localizedTitle, row.name) << row.action.id();
    EXPECT_EQ(view.kindTitle, row.kind) << row.action.id();
    EXPECT_EQ(view.systemImage, row.image) << row.action.id();
    EXPECT_EQ(view.tint, row.tint) << row.action.id();
  }
  VoiceL10n::setTable({});
}

TEST(ConductorInstructionStep, NumberGoesThroughTheTable) {
  EXPECT_EQ((ConductorInstructionStep{12, "Step"}.numberText()), "12");
  VoiceL10n::setTable({{"%lld", "(%lld)"}});
  EXPECT_EQ((ConductorInstructionStep{3, "Step"}.numberText()), "(3)");
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
