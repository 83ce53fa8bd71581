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
      // A start that was refused: its reason alone, as the title.
      {VoiceSessionState::Idle{}, "No speech model is installed. Download one in Local AI, then try again.",
       std::nullopt,
       {true, "idle", "No speech model is installed. Download one in Local AI, then try again.", ""}},
      // The undo key's answers.
      {VoiceSessionState::Idle{}, "The last verified insertion was undone.", "Insertion undone",
       {true, "idle", "Insertion undone", "The last verified insertion was undone."}},
      {VoiceSessionState::Failed{"The last insertion can no longer be undone safely."},
       "The last insertion can no longer be undone safely.", "Not undone \u2014 the text stayed in the field",
       {true, "failed", "Not undone \u2014 the text stayed in the field",
        "The last insertion can no longer be undone safely."}},
  };
  for (const auto& c : cases) {
    VoiceOverlayState model;
    model.setState(c.state);
    model.setTranscript(c.transcript);
    model.setNoticeTitle(c.noticeTitle);
    SCOPED_TRACE(c.expected.state);
    EXPECT_EQ(GnomeShellOverlayPanel::displayOf(model, true), c.expected);
    EXPECT_EQ(GnomeShellOverlayPanel::displayOf(model, false), ShellOverlayDisplay{});
    // Where the extension is off, what it would have shown after the insertion's end reaches
    // the user as a notification, whole.
    const auto notice = shellOverlayFallbackNotice(GnomeShellOverlayPanel::displayOf(model, true));
    const bool told = !c.state.is(VoiceSessionState::Case::listening) && !c.state.is(VoiceSessionState::Case::processing) &&
                      !c.state.is(VoiceSessionState::Case::inserted);
    ASSERT_EQ(notice.has_value(), told);
    if (notice) {
      EXPECT_EQ(notice->body, c.expected.detail.empty() ? c.expected.title : c.expected.detail);
    }
  }
}

}  // namespace
}  // namespace kiv
