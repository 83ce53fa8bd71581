#include "KivVeskVoice/ConductorPresentation/ConductorActionLensPresentation.h"

#include "common/Uuid.h"
#include "conductorcore/ConductorCoding.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kiv {
namespace {

using K = ConductorActionKind;

// High risk satisfies every kind's disclosure rule.
ConductorActionDefinition definition(std::string id, std::string title, K kind) {
  auto made = ConductorActionDefinition::make(std::move(id), title, "Target", {"say it"}, ConductorActionRisk::high,
                                              std::move(kind));
  if (!made) throw std::runtime_error("invalid test definition " + title);
  return *made;
}

ConductorActionReceipt receipt(std::string actionID, std::string actionTitle) {
  Json json = Json::object({{"id", Uuid::random().string()},
                            {"planID", Uuid::random().string()},
                            {"actionID", std::move(actionID)},
                            {"actionTitle", std::move(actionTitle)},
                            {"target", "Target"},
                            {"connector", "Shortcuts"},
                            {"outcome", "completed"},
                            {"executedAt", conductor_coding::dateJson(ConductorDate{})}});
  auto decoded = ConductorActionReceipt::fromJson(json);
  if (!decoded) throw std::runtime_error("invalid test receipt");
  return *decoded;
}

class ConductorActionLensPresentationTest : public ::testing::Test {
 protected:
  void TearDown() override { VoiceL10n::setTable({}); }
};

TEST_F(ConductorActionLensPresentationTest, RoutinesAreTitledByKindEveryOtherKindByItsOwnTitle) {
  struct Row {
    const char* id;
    const char* title;
    K kind;
    const char* expected;
  };
  const Row rows[] = {
      {"app.mail", "Mail", K::OpenApplication{"com.apple.mail"}, "Mail"},
      {"web.docs", "Docs", K::OpenHTTPSURL{"https://example.com/docs"}, "Docs"},
      {"shortcut.daily", "Daily Brief", K::RunShortcut{"Daily Brief"}, "Voice Routine"},
      // The kind decides, not the identifier.
      {"custom.brief", "Daily Brief", K::RunShortcut{"Daily Brief"}, "Voice Routine"},
      {"context.summary", "Summarize", K::RunShortcutWithSelectedText{"Summarize"}, "Context Routine"},
      {"shortcut.looks.like.one", "Louder", K::SystemAudio{ConductorSystemAudioCommand::volumeUp10}, "Louder"},
      {"calendar.create", "Create event", K::CreateCalendarEvent{}, "Create event"},
      {"files.search", "Search files", K::SearchLocalFiles{}, "Search files"},
      {"weather", "Weather", K::QueryWeather{}, "Weather"},
      {"song", "Identify song", K::IdentifySong{}, "Identify song"},
      {"web.search", "100% sure search", K::SearchWeb{}, "100% sure search"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ConductorActionLensPresentation::title(definition(r.id, r.title, r.kind)), r.expected) << r.id;
  }
}

TEST_F(ConductorActionLensPresentationTest, ReceiptsAreTitledByAPlainCaseSensitivePrefix) {
  const std::pair<const char*, const char*> rows[] = {
      {"shortcut.daily", "Voice Routine"},
      {"context.summary", "Context Routine"},
      {"shortcut.", "Voice Routine"},
      {"shortcutdaily", "Daily Brief"},
      {"shortcut", "Daily Brief"},
      {"Shortcut.daily", "Daily Brief"},
      {"Context.summary", "Daily Brief"},
      {"contextual.summary", "Daily Brief"},
      {"app.shortcut.daily", "Daily Brief"},
      {"", "Daily Brief"},
  };
  for (const auto& [id, expected] : rows) {
    EXPECT_EQ(ConductorActionLensPresentation::title(receipt(id, "Daily Brief")), expected) << id;
  }
}

TEST_F(ConductorActionLensPresentationTest, TitlesGoThroughTheTableAndAMissingOneIsShownUnchanged) {
  VoiceL10n::setTable({{"Voice Routine", "Sprachroutine"}, {"Mail", "E-Mail"}});
  EXPECT_EQ(ConductorActionLensPresentation::title(definition("shortcut.a", "A", K::RunShortcut{"A"})),
            "Sprachroutine");
  EXPECT_EQ(ConductorActionLensPresentation::title(receipt("shortcut.a", "A")), "Sprachroutine");
  EXPECT_EQ(ConductorActionLensPresentation::title(definition("context.a", "A", K::RunShortcutWithSelectedText{"A"})),
            "Context Routine");
  EXPECT_EQ(ConductorActionLensPresentation::title(definition("app.mail", "Mail", K::OpenApplication{"com.apple.mail"})),
            "E-Mail");
  EXPECT_EQ(ConductorActionLensPresentation::title(receipt("app.mail", "Mail")), "E-Mail");
  EXPECT_EQ(ConductorActionLensPresentation::title(receipt("app.notes", "Notes %@ 50%")), "Notes %@ 50%");
}

}  // namespace
}  // namespace kiv
