// The file search: which query texts reach the file manager and in what form, its refusal,
// the sentences, and the Linux workspace, which takes no search request.
#include "KivVeskVoice/ConductorBackends/LocalFileSearchService.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using SearchError = LocalFileSearchError;

std::string repeatedText(std::string_view unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

struct Search {
  std::shared_ptr<SimulatedWorkspace> workspace = std::make_shared<SimulatedWorkspace>();
  LocalFileSearchService service{workspace};
};

TEST(LocalFileSearchServiceTest, QueryIsTrimmedOrRefusedBeforeTheFileManagerIsAsked) {
  // Emoji are one scalar but two UTF-16 units and four bytes: the bound counts scalars.
  const std::string emoji = "\xF0\x9F\x93\x81";  // U+1F4C1
  struct Case {
    const char* name;
    std::string query;
    std::optional<std::string> handedOver;  // none: invalidQuery
  };
  const Case cases[] = {
      {"spaces and line breaks only", " \n\r\n \t\u3000", std::nullopt},
      {"empty", "", std::nullopt},
      {"surrounding spaces", "  budget 2024 \n", "budget 2024"},
      {"no-break spaces around", "\u00A0tax return\u00A0", "tax return"},
      {"160 scalars", repeatedText(emoji, 160), repeatedText(emoji, 160)},
      {"161 scalars", repeatedText(emoji, 161), std::nullopt},
      {"161 scalars before trimming", " " + repeatedText("a", 159) + " ", repeatedText("a", 159)},
      {"inner tab", "budget\t2024", std::nullopt},
      {"inner line feed", "budget\n2024", std::nullopt},
      {"zero-width joiner", "budget\u200D2024", std::nullopt},
      {"right-to-left mark", "\u200Fbudget", std::nullopt},
      {"invalid UTF-8", "budget \xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Search search;
    const auto got = search.service.searchLocalFiles(c.query);
    if (c.handedOver) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, (LocalFileSearchOutput{*c.handedOver, true}));
      EXPECT_EQ(search.workspace->searchRequests, std::vector{*c.handedOver});
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().is(SearchError::invalidQuery));
      EXPECT_TRUE(search.workspace->searchRequests.empty());
    }
  }
}

// A refusal and a file manager that did not answer are told apart: only the second may still
// show the search.
TEST(LocalFileSearchServiceTest, RefusalOrNoAnswerByTheFileManagerIsAnErrorWithoutOutput) {
  for (const auto& [answer, error] : {std::pair{FileSearchAnswer::refused, SearchError::finderRejectedQuery},
                                      std::pair{FileSearchAnswer::noAnswer, SearchError::fileManagerDidNotAnswer}}) {
    Search search;
    search.workspace->searchAnswer = answer;
    const auto got = search.service.searchLocalFiles(" invoices ");
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().is(error));
    EXPECT_EQ(search.workspace->searchRequests, std::vector<std::string>{"invoices"});
  }
}

TEST(LocalFileSearchServiceTest, SentencesStandAsTheyAreWithoutTranslation) {
  VoiceL10n::setTable({{"Enter a shorter file-search phrase.", "Kürzere Suchphrase eingeben."}});
  EXPECT_EQ(errorDescription(SearchError::invalidQuery), "Enter a shorter file-search phrase.");
  EXPECT_EQ(errorDescription(SearchError::finderRejectedQuery), "Finder could not start this file search.");
  EXPECT_EQ(errorDescription(SearchError::fileManagerDidNotAnswer), "The file manager did not answer.");
  VoiceL10n::setTable({});
}

}  // namespace
}  // namespace kiv
