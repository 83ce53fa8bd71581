// What the GNOME Shell extension is given to show: the overlay's own texts for each state, as
// the view shows them (already through the "Localizable" table), and nothing while hidden.
#include "KivVeskVoice/Overlay/Qt/GnomeShellOverlayPanel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(GnomeShellOverlayPanel, TheExtensionShowsTheStatesTitleAndTheCardsDetail) {
  struct Case {
    VoiceSessionState state;
    std::string transcript;
    std::optional<std::string> noticeTitle;
    ShellOverlayDisplay expected;
  };
  const Case cases[] = {
      {VoiceSessionState::Listening{}, "", std::nullopt, {true, "listening", "Listening\u2026", "Release to insert"}},
      {VoiceSessionState::Processing{}, "", std::nullopt,
       {true, "processing", "Processing\u2026", "Converting speech to text\u2026"}},
      {VoiceSessionState::Inserted{}, "", std::nullopt, {true, "inserted", "Inserted", ""}},
      {VoiceSessionState::Ready{}, "Focus the text field, then choose Insert Result in KivVoice",
       "Text ready \u2014 not inserted",
       {true, "ready", "Text ready \u2014 not inserted", "Focus the text field, then choose Insert Result in KivVoice"}},
  };
  for (const auto& c : cases) {
    VoiceOverlayState model;
    model.setState(c.state);
    model.setTranscript(c.transcript);
    model.setNoticeTitle(c.noticeTitle);
    SCOPED_TRACE(c.expected.state);
    EXPECT_EQ(GnomeShellOverlayPanel::displayOf(model, true), c.expected);
    EXPECT_EQ(GnomeShellOverlayPanel::displayOf(model, false), ShellOverlayDisplay{});
  }
}

}  // namespace
}  // namespace kiv
