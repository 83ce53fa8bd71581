// The overlay's view, panel and desktop settings without a display server (offscreen Qt).
#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/QtTestApplication.h"
#include "KivVeskVoice/Overlay/Qt/GioAccessibilityDisplaySettings.h"
#include "KivVeskVoice/Overlay/Qt/QtAccessibilityAnnouncer.h"
#include "KivVeskVoice/Overlay/Qt/QtOverlayPanel.h"
#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"
#include "KivVeskVoice/Overlay/VoiceOverlayMetrics.h"
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "textcore/VoiceL10n.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QTest>
#include <QWindow>

#include <filesystem>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace kiv {
namespace {

using S = VoiceSessionState;
using P = VoiceOverlayPresentation;
using C = VoiceOverlayCaptureControl;
using I = VoiceOverlayListeningIntent;

struct Situation {
  const char* name;
  std::function<void(VoiceOverlayState&)> set;
  const char* label;
  const char* value;
  bool interactive;
};

void listening(VoiceOverlayState& m, C capture, I intent) {
  m.setState(S::Listening{});
  m.setCaptureControl(capture);
  m.setListeningIntent(intent);
}

class OverlayViewOffscreen : public ::testing::Test {
 protected:
  void SetUp() override { testing::offscreenApplication(); }
  QAccessibleInterface* element(VoiceOverlayView& view) { return QAccessible::queryAccessibleInterface(&view); }

  VoiceOverlayState model;
  SimulatedAccessibilityDisplaySettings settings;
  int clicks = 0;
};

TEST_F(OverlayViewOffscreen, TheElementSaysWhatEachSituationNeeds) {
  const std::vector<Situation> situations = {
      {"launcher", [](auto& m) { m.setIsPersistentLauncher(true); }, "Start Dictation", "Start Dictation", true},
      {"idle notice", [](auto& m) { m.setNoticeTitle("Copied"); m.setTranscript("Pasted into Notes"); }, "Copied",
       "Pasted into Notes", false},
      {"click to stop", [](auto& m) { listening(m, C::clickToStop, I::releaseToInsert); }, "Stop Dictation",
       "Listening\u2026", true},
      {"key held", [](auto& m) { listening(m, C::releaseShortcut, I::releaseForResult); }, "Listening\u2026",
       "Release for result", false},
      {"spoken command by click", [](auto& m) { listening(m, C::clickToStop, I::releaseToReview); }, "Listening\u2026",
       "Release to continue", false},
      {"processing", [](auto& m) { m.setState(S::Processing{}); }, "Processing\u2026", "Converting speech to text\u2026",
       false},
      {"inserted", [](auto& m) { m.setState(S::Inserted{}); }, "Inserted", "Inserted", false},
      {"failed", [](auto& m) { m.setState(S::failed("No microphone")); }, "Error", "No microphone", false},
      {"ready", [](auto& m) { m.setState(S::Ready{}); }, "Dictation complete", "Open KivVoice and choose Insert Result", false},
      {"review",
       [](auto& m) {
         m.setState(S::Ready{});
         m.setPresentation(P::actionReview);
       },
       "Review Action", "Open KivVoice and choose Insert Result", true},
      {"review with activity",
       [](auto& m) {
         m.setState(S::Ready{});
         m.setPresentation(P::actionReview);
         m.setActivity(VoiceOverlayActivity{"Add event", "Tomorrow 9:00", "calendar"});
       },
       "Review Action", "Tomorrow 9:00", true},
      {"receipt", [](auto& m) { m.setState(S::Ready{}); m.setPresentation(P::actionReceipt); }, "View Receipt",
       "Open KivVoice and choose Insert Result", true},
      {"receipt while processing", [](auto& m) { m.setState(S::Processing{}); m.setPresentation(P::actionReceipt); },
       "Action receipt ready", "Converting speech to text\u2026", false},
  };
  for (const auto& situation : situations) {
    SCOPED_TRACE(situation.name);
    VoiceOverlayState state;
    situation.set(state);
    VoiceOverlayView view(state, [&] { ++clicks; }, settings);
    QAccessibleInterface* a = element(view);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), situation.label);
    EXPECT_EQ(a->text(QAccessible::Value).toStdString(), situation.value);
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(a->role(), situation.interactive ? QAccessible::Button : QAccessible::StaticText);
    QAccessibleActionInterface* actions = a->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), situation.interactive);
  }
}

// A result card's title shrinks before it is cut; its detail wraps onto as many lines as the
// controller measured for it, and only a detail beyond what the screen has room for is cut. The
// accessible description then holds both texts whole.
TEST_F(OverlayViewOffscreen, CardTextsFitTheirColumnAndTheDescriptionKeepsWhatWasCut) {
  struct Case {
    const char* name;
    S state;
    const char* noticeTitle;
    std::string transcript;
    const char* title;
    bool measured;  // the controller measured the detail's lines
    bool detailWhole;
    int screenRoom = 0;  // the most lines the screen has room for, when it is short of them
  };
  const std::string endless = "Copy or insert manually " + std::string(300, 'x');
  std::string wordy = "Copy or insert manually.";
  for (int i = 0; i < 12; ++i) wordy += " Copy or insert manually.";
  const std::vector<Case> cases = {
      {"lost target, unmeasured", S::Ready{}, "Text ready \u2014 not inserted",
       "Focus the text field, then choose Insert Result in KivVoice", "Text ready \u2014 not inserted", false, false},
      {"lost target", S::Ready{}, "Text ready \u2014 not inserted",
       "Focus the text field, then choose Insert Result in KivVoice", "Text ready \u2014 not inserted", true, true},
      {"other failure", S::Ready{}, "Text ready \u2014 not inserted", "Copy or insert manually",
       "Text ready \u2014 not inserted", true, true},
      {"beyond the bound", S::Ready{}, "Text ready \u2014 not inserted", endless, "Text ready \u2014 not inserted",
       true, false, 5},
      {"long, on a tall screen", S::Ready{}, "Text ready \u2014 not inserted", wordy, "Text ready \u2014 not inserted",
       true, true},
      {"inserted", S::Inserted{}, nullptr, "Inserted", "Inserted", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceOverlayState state;
    state.setState(c.state);
    if (c.noticeTitle) state.setNoticeTitle(c.noticeTitle);
    state.setTranscript(c.transcript);
    VoiceOverlayView view(state, [] {}, settings);
    if (c.measured) state.setTextLines(VoiceOverlayView::textLinesNeeded(state, view.font()));
    if (c.screenRoom) state.setTextLines(std::min(state.textLines(), c.screenRoom));
    const auto shown = view.cardTexts(view.cardTextWidth());
    EXPECT_EQ(shown.title.toStdString(), c.title);
    EXPECT_GE(shown.titlePixelSize, 9);
    QFont titleFont = view.font();
    titleFont.setPixelSize(int(shown.titlePixelSize));
    titleFont.setWeight(QFont::DemiBold);
    EXPECT_LE(QFontMetricsF(titleFont).horizontalAdvance(shown.title), view.cardTextWidth());
    EXPECT_LE(shown.detail.size(), std::max(state.textLines(), 2) - 1);
    const std::string detail = VoiceOverlayViewModel::cardDetail(state);
    EXPECT_EQ(shown.detail.join(QLatin1Char(' ')).toStdString() == detail, c.detailWhole);
    EXPECT_EQ(shown.elided, !c.detailWhole);
    const QString description = element(view)->text(QAccessible::Description);
    if (c.detailWhole) {
      EXPECT_EQ(description.toStdString(), detail);
    } else {
      EXPECT_EQ(description.toStdString(), std::string(c.title) + "\n" + detail);
    }
  }
}

// Every detail the overlay's cards show, and every title above one, in English and in Japanese,
// is laid out whole at its card's width: the card grows by the lines they take, which the layout
// table and the panel then share.
TEST_F(OverlayViewOffscreen, EveryCardDetailShowsWholeInEnglishAndJapanese) {
  struct Card {
    S state;
    P presentation;
    const char* title;
    const char* detail;
  };
  const char* notInserted = "Text ready \u2014 not inserted";
  const std::vector<Card> cards = {
      {S::Ready{}, P::standard, notInserted, "No editable field is focused. Your result is still available."},
      {S::Ready{}, P::standard, notInserted, "Focus the text field, then choose Insert Result in KivVoice"},
      {S::Ready{}, P::standard, notInserted, "Copy or insert manually"},
      {S::Ready{}, P::standard, notInserted, "Accessibility is off. Use Copy, or grant permission for direct insertion."},
      {S::Ready{}, P::standard, nullptr, "Open KivVoice and choose Insert Result"},
      {S::SubmittedUnconfirmed{}, P::standard, nullptr, "Text may not have arrived \u2014 check the field"},
      // The title alone, on two lines.
      {S::SubmittedUnconfirmed{}, P::standard, nullptr, "Insertion submitted \u2014 verify the field"},
      {S::failed("x"), P::standard, nullptr, "Open KivVoice"},
      // A refused press's reason, as the overlay shows it.
      {S::failed("x"), P::standard, nullptr,
       "The target\u2019s security status could not be verified, so dictation did not start."},
      {S::Ready{}, P::actionReceipt, nullptr,
       "The file manager did not answer. Its search window may still open; KivVoice did not ask again."},
      {S::Ready{}, P::actionReview, nullptr, "Review Action"},
      // The longest reasons, and a Conductor failure, which used to be cut.
      {S::Ready{}, P::standard, notInserted, "Accessibility permission is required to insert dictated text."},
      {S::Ready{}, P::standard, notInserted, "Nothing was inserted, so there is nothing to undo. The text is still ready."},
      {S::failed("x"), P::standard, nullptr, "On-device action planning is unavailable. Nothing was run."},
      // The undo key's two answers; the failed one's title takes three lines in Japanese.
      {S::failed("x"), P::standard, "Not undone \u2014 the text stayed in the field",
       "The last insertion can no longer be undone safely."},
      {S::Idle{}, P::standard, "Insertion undone", "The last verified insertion was undone."},
      // A refused start's message alone.
      {S::Idle{}, P::standard, nullptr,
       "Automatic detection requires Whisper. Choose a Whisper model in Local AI, or use Fixed language."},
      {S::Idle{}, P::standard, nullptr, "Accessibility permission is required to insert dictated text."},
  };
  const std::filesystem::path resources = std::filesystem::path(KIV_SOURCE_DIR) / "KivVeskVoice" / "Resources";
  for (const char* locale : {"en_US", "ja_JP"}) {
    ASSERT_TRUE(VoiceL10n::start(resources, locale, {locale}));
    for (const auto& card : cards) {
      const std::string detail = VoiceL10n::format(card.detail);
      SCOPED_TRACE(std::string(locale) + ": " + detail);
      VoiceOverlayState state;
      state.setState(card.state);
      state.setPresentation(card.presentation);
      if (card.presentation != P::standard) {
        state.setActivity(VoiceOverlayActivity{"Open Files", detail, "checklist"});
      } else {
        if (card.title) state.setNoticeTitle(VoiceL10n::format(card.title));
        state.setTranscript(detail);
      }
      VoiceOverlayView view(state, [] {}, settings);
      state.setTextLines(VoiceOverlayView::textLinesNeeded(state, view.font()));
      const auto shown = view.cardTexts(view.cardTextWidth());
      EXPECT_FALSE(shown.elided) << shown.title.toStdString() << " | "
                                 << shown.detail.join(QLatin1Char('|')).toStdString();
      // A screen reader reads the reason whole, beside the title that is the card's name.
      EXPECT_EQ(element(view)->text(QAccessible::Description).toStdString(), VoiceOverlayViewModel::cardDetail(state));
      // A card of more than its two lines grew by them, so they fit inside its padding.
      const auto lines = shown.title.count(QLatin1Char('\n')) + 1 + shown.detail.size();
      if (lines > 2) {
        EXPECT_LE(lines * VoiceOverlayLayout::linePitch, VoiceOverlayLayout::of(state).metrics.height - 2 * 3);
      }
    }
  }
  VoiceL10n::setTable({});
  VoiceL10n::setLocale("en_US");
}

// A refused start's message is the notice card's only text and tells the user what to do: it
// is shown whole, on several lines, even in the three lines' room the card has before its lines
// are measured; only a text that no line layout can hold there loses its last words.
TEST_F(OverlayViewOffscreen, ANoticeAtRestShowsItsMessageWholeOnSeveralLines) {
  const std::string ninetySix = "The selected Whisper model could not be verified and was removed. Download "
                                "it again in Local AI.";
  ASSERT_LE(ninetySix.size(), 96u);
  struct Case {
    const char* name;
    std::string message;
    bool whole;
  };
  const std::vector<Case> cases = {
      {"no model", "No speech model is installed. Download one in Local AI, then try again.", true},
      {"at the overlay's bound", ninetySix, true},
      {"short", "Dictation canceled.", true},
      {"beyond any layout", std::string(40, 'x') + " " + std::string(400, 'y'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceOverlayState state;
    state.setTranscript(c.message);
    ASSERT_TRUE(state.showsNotice());
    VoiceOverlayView view(state, [] {}, settings);
    const auto shown = view.cardTexts(view.cardTextWidth());
    EXPECT_TRUE(shown.wraps);
    EXPECT_EQ(shown.title.toStdString() == c.message, c.whole) << shown.title.toStdString();
    EXPECT_EQ(shown.elided, !c.whole);
    QFont titleFont = view.font();
    titleFont.setPixelSize(int(shown.titlePixelSize));
    titleFont.setWeight(QFont::DemiBold);
    const QRectF column(0, 0, view.cardTextWidth(), view.cardTextHeight());
    const QRectF used = QFontMetricsF(titleFont).boundingRect(column, Qt::TextWordWrap, shown.title);
    EXPECT_LE(used.height(), column.height());
    EXPECT_LE(used.width(), column.width());
    if (c.whole) {
      EXPECT_TRUE(element(view)->text(QAccessible::Description).isEmpty());
    }
  }
}

TEST_F(OverlayViewOffscreen, ThePressActionDoesWhatAClickDoes) {
  model.setIsPersistentLauncher(true);
  VoiceOverlayView view(model, [&] { ++clicks; }, settings);
  view.resize(44, 8);
  view.show();
  element(view)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(22, 4));
  EXPECT_EQ(clicks, 2);
  // Outside the outline a click does nothing.
  view.resize(100, 40);
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(clicks, 2);
}

TEST_F(OverlayViewOffscreen, WithoutAPrimaryActionThePanelTakesNoClicks) {
  listening(model, C::releaseShortcut, I::releaseToInsert);
  QtOverlayPanel panel({{128, 24}, false, true}, model, [&] { ++clicks; }, settings);
  panel.orderFront();
  EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(panel.view().testAttribute(Qt::WA_TransparentForMouseEvents));
  QTest::mouseClick(&panel.view(), Qt::LeftButton, {}, QPoint(64, 12));
  element(panel.view())->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(panel.view().isHovering());

  model.setCaptureControl(C::clickToStop);
  panel.setIgnoresMouseEvents(false);
  EXPECT_FALSE(panel.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_FALSE(panel.view().testAttribute(Qt::WA_TransparentForMouseEvents));
  QTest::mouseClick(&panel.view(), Qt::LeftButton, {}, QPoint(64, 12));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(panel.view().toolTip().toStdString(), "Stop Dictation");
}

TEST_F(OverlayViewOffscreen, ThePanelIsAFramelessNonActivatingToolAboveOtherWindows) {
  QtOverlayPanel panel({{44, 8}, false, true}, model, [] {}, settings);
  const Qt::WindowFlags flags = panel.windowFlags();
  for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                              Qt::WindowDoesNotAcceptFocus}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));

  // The core's origin is the bottom-left corner counted up from the bottom of the screen.
  const double axis = screenFlipAxis();
  ASSERT_GT(axis, 0);
  panel.setContentSize({128, 24});
  panel.setOrigin({100, axis - 24 - 10});
  EXPECT_EQ(panel.geometry(), QRect(100, 10, 128, 24));
  EXPECT_EQ(flipVertically(flipVertically({3, 4, 5, 6}, axis), axis), (ScreenRect{3, 4, 5, 6}));
}

TEST_F(OverlayViewOffscreen, HoverCountsOnlyWhileThereIsAPrimaryAction) {
  VoiceOverlayView view(model, [] {}, settings);
  view.resize(128, 24);
  const auto enter = [&] {
    QEnterEvent event(QPointF(64, 12), QPointF(64, 12), QPointF(64, 12));
    QCoreApplication::sendEvent(&view, &event);
  };
  const auto leave = [&] {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &event);
  };
  listening(model, C::releaseShortcut, I::releaseToInsert);
  enter();
  EXPECT_FALSE(view.isHovering());
  model.setCaptureControl(C::clickToStop);
  enter();
  EXPECT_TRUE(view.isHovering());
  // Once the action is gone, leaving is ignored too: the flag keeps its last value.
  model.setCaptureControl(C::releaseShortcut);
  leave();
  EXPECT_TRUE(view.isHovering());
  model.setCaptureControl(C::clickToStop);
  leave();
  EXPECT_FALSE(view.isHovering());
}

TEST_F(OverlayViewOffscreen, AnAnnouncementIsAnAlertOnThePanelsElementOnceThereIsOne) {
  QtAccessibilityAnnouncer announcer;
  announcer.announce("Dictation complete", AnnouncementPriority::medium);
  EXPECT_EQ(announcer.alertsRaised(), 0);
  {
    VoiceOverlayView view(model, [] {}, settings);
    announcer.setElement(&view);
    announcer.announce("Dictation complete", AnnouncementPriority::high);
    EXPECT_EQ(announcer.alertsRaised(), 1);
  }
  // The element is gone with its panel: nothing is raised on a dead object.
  announcer.announce("Error", AnnouncementPriority::high);
  EXPECT_EQ(announcer.alertsRaised(), 1);
}

TEST_F(OverlayViewOffscreen, TheFrameTimerRunsOnlyWhileActiveAndMotionIsAllowed) {
  VoiceOverlayView view(model, [] {}, settings);
  EXPECT_FALSE(view.isAnimating());
  model.setState(S::Listening{});
  EXPECT_TRUE(view.isAnimating());
  model.setState(S::Ready{});
  EXPECT_FALSE(view.isAnimating());
  settings.reduceMotionOn = true;
  model.setState(S::Processing{});
  EXPECT_FALSE(view.isAnimating());
}

// GNOME's settings through GIO, on the in-memory back-end.
class GioSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("GSETTINGS_BACKEND", "memory", 1); }
  static bool schemaInstalled(const char* id) {
    GSettingsSchema* schema = g_settings_schema_source_lookup(g_settings_schema_source_get_default(), id, TRUE);
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
  }
  static void write(const char* schema, const char* key, bool value) {
    GSettings* settings = g_settings_new(schema);
    g_settings_set_boolean(settings, key, value);
    g_object_unref(settings);
  }
};

TEST_F(GioSettings, AnimationsOffMeanReduceMotionAndHighContrastMeansIncreaseContrast) {
  ASSERT_TRUE(schemaInstalled("org.gnome.desktop.interface")) << "gsettings-desktop-schemas is missing";
  ASSERT_TRUE(schemaInstalled("org.gnome.desktop.a11y.interface"));
  GioAccessibilityDisplaySettings reader;
  write("org.gnome.desktop.interface", "enable-animations", true);
  write("org.gnome.desktop.a11y.interface", "high-contrast", false);
  EXPECT_FALSE(reader.reduceMotion());
  EXPECT_FALSE(reader.increaseContrast());
  EXPECT_FALSE(reader.reduceTransparency());
  write("org.gnome.desktop.interface", "enable-animations", false);
  write("org.gnome.desktop.a11y.interface", "high-contrast", true);
  EXPECT_TRUE(reader.reduceMotion());
  EXPECT_TRUE(reader.increaseContrast());
  EXPECT_FALSE(reader.reduceTransparency());
}

TEST_F(GioSettings, AMissingSchemaOrKeyReadsAsOff) {
  GioAccessibilityDisplaySettings missingSchemas({"org.kivvoice.no-such-schema", "enable-animations",
                                                  "org.kivvoice.no-such-schema", "high-contrast"});
  EXPECT_FALSE(missingSchemas.reduceMotion());
  EXPECT_FALSE(missingSchemas.increaseContrast());
  GioAccessibilityDisplaySettings missingKeys({"org.gnome.desktop.interface", "no-such-key",
                                               "org.gnome.desktop.interface", "no-such-key"});
  EXPECT_FALSE(missingKeys.reduceMotion());
  EXPECT_FALSE(missingKeys.increaseContrast());
  // A key that is not a Boolean is not read as one.
  GioAccessibilityDisplaySettings wrongType({"org.gnome.desktop.interface", "font-name",
                                             "org.gnome.desktop.interface", "font-name"});
  EXPECT_FALSE(wrongType.reduceMotion());
  EXPECT_FALSE(wrongType.increaseContrast());
}

}  // namespace
}  // namespace kiv
