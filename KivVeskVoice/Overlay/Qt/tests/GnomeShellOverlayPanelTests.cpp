// What the GNOME Shell extension is given to show: the overlay's own texts for each state, as
// the view shows them (already through the "Localizable" table), and nothing while hidden; and,
// while the extension is not on, which one way each display takes.
#include "KivVeskVoice/Overlay/Qt/GnomeShellOverlayPanel.h"

#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "common/ManualExecutor.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "testsupport/ScopedEnvironment.h"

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

// While the extension is not on, each display shows one way: as the popup while a window of
// ours is active (above it, whole), else as the notification alone. A popup whose window stops
// being active goes, and a display told by a notification never comes as a popup afterwards.
// The panel while the extension is not on (no bus answers: its state stays unknown, which is not
// on), with its popup; `active` says whether a window of ours is active.
class GnomeShellOverlayPanelExtensionNotOn : public ::testing::Test {
 protected:
  GnomeShellOverlayPanelExtensionNotOn() {
    testing::offscreenApplication();
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivvoice-test-bus");
  }
  std::unique_ptr<GnomeShellOverlayPanel> makePanel(GnomeShellOverlayPanel::Unseen unseen) {
    auto popup = std::make_unique<QtOverlayPanel>(OverlayPanelConfiguration{{200, 40}, false, true}, model, [] {},
                                                  settings);
    card = popup.get();
    return std::make_unique<GnomeShellOverlayPanel>(std::move(popup), model, shell, std::move(unseen),
                                                    [this] { return active; });
  }

  testing::ScopedEnvironment environment;
  ManualExecutor main;
  std::shared_ptr<GnomeShellOverlay> shell = std::make_shared<GnomeShellOverlay>(main);
  SimulatedAccessibilityDisplaySettings settings;
  VoiceOverlayState model;
  QtOverlayPanel* card = nullptr;
  bool active = false;
};

TEST_F(GnomeShellOverlayPanelExtensionNotOn, ADisplayIsThePopupOrTheNotificationNeverBoth) {
  std::vector<ShellOverlayDisplay> notified;
  auto panel = makePanel([&](const ShellOverlayDisplay& display, auto) { notified.push_back(display); });
  QtOverlayPanel& card = *this->card;
  const auto activate = [&](bool ours) {
    active = ours;
    panel->activeWindowChanged();
  };
  const auto show = [&](VoiceSessionState state, const std::string& transcript) {
    model.setState(state);
    model.setTranscript(transcript);
    panel->orderFront();
  };

  // Another program's window in front: the notification alone.
  show(VoiceSessionState::Ready{}, "Focus the text field, then choose Insert Result in KivVoice");
  EXPECT_FALSE(card.isVisible());
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].state, "ready");
  // A window of ours activated afterwards does not bring up what the notification told.
  activate(true);
  EXPECT_FALSE(card.isVisible());
  panel->orderOut();

  // A window of ours active: the popup alone, also for the next display.
  show(VoiceSessionState::Listening{}, "");
  EXPECT_TRUE(card.isVisible());
  show(VoiceSessionState::Failed{"The microphone stopped."}, "");
  EXPECT_TRUE(card.isVisible());
  EXPECT_EQ(notified.size(), 1u);
  // The user turns to another program: the popup goes, and no late notification comes.
  activate(false);
  EXPECT_FALSE(card.isVisible());
  EXPECT_EQ(notified.size(), 1u);
  // Back in our window while the display is still up: the popup again.
  activate(true);
  EXPECT_TRUE(card.isVisible());
  panel->orderOut();
  EXPECT_FALSE(card.isVisible());
  // The next display while another program is in front: the notification again.
  activate(false);
  show(VoiceSessionState::Idle{}, "No speech model is installed. Download one in Local AI, then try again.");
  EXPECT_FALSE(card.isVisible());
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[1].title, "No speech model is installed. Download one in Local AI, then try again.");
}

// A notification that could not be shown (no notification service runs) leaves the display to
// the popup after all, whatever window is in front: the user sees it one way, never none and
// never both. An answer about a display that is gone, or a panel that is gone, does nothing.
TEST_F(GnomeShellOverlayPanelExtensionNotOn, ADisplayWhoseNotificationWasNotShownComesAsThePopupOnce) {
  std::vector<GnomeShellOverlayPanel::Answered> answers;
  auto panel = makePanel(
      [&](const ShellOverlayDisplay&, GnomeShellOverlayPanel::Answered answered) { answers.push_back(answered); });
  QtOverlayPanel& card = *this->card;
  std::vector<bool> cardShown;
  QObject::connect(card.windowHandle(), &QWindow::visibleChanged, [&](bool visible) { cardShown.push_back(visible); });
  const auto show = [&](const std::string& reason) {
    model.setState(VoiceSessionState::Idle{});
    model.setTranscript(reason);
    panel->orderFront();
  };

  // Shown as a notification: no popup, also when the answer comes twice.
  show("No speech model is installed. Download one in Local AI, then try again.");
  ASSERT_EQ(answers.size(), 1u);
  answers[0](true);
  EXPECT_FALSE(card.isVisible());

  // Not shown: the popup, once, and it stays while another program stays in front.
  show("The speech model could not be loaded.");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(card.isVisible());
  answers[1](false);
  EXPECT_TRUE(card.isVisible());
  answers[1](false);
  panel->activeWindowChanged();
  EXPECT_TRUE(card.isVisible());
  EXPECT_EQ(cardShown, std::vector<bool>{true});
  EXPECT_EQ(answers.size(), 2u);
  // The display goes: so does the popup; the next one is decided afresh.
  panel->orderOut();
  EXPECT_FALSE(card.isVisible());
  show("The microphone stopped.");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(card.isVisible());

  // A late answer about an earlier display changes nothing.
  answers[1](false);
  EXPECT_FALSE(card.isVisible());

  // An answer after the panel is gone does nothing either.
  panel.reset();
  answers[2](false);
}

}  // namespace
}  // namespace kiv
