#include "KivVeskVoice/ConductorViews/ConductorActionRibbonModel.h"

#include "conductorcore/tests/ConductorTestSupport.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace testing_support;
using K = ConductorActionKind;
using Command = ConductorSystemAudioCommand;
using Ribbon = ConductorActionRibbonModel;

// 2023-11-15 15:00:00 UTC: 10:00 in New York, the day after the plans are made.
constexpr double kEventStartMs = 1700060400000.0;

class ActionRibbonTest : public ::testing::Test {
 protected:
  void TearDown() override { VoiceL10n::setTable({}); }
};

std::vector<std::string> blockTitles(const Ribbon& ribbon) {
  std::vector<std::string> titles;
  for (const auto& block : ribbon.blocks) {
    if (auto* row = std::get_if<ConductorReviewRow>(&block)) titles.push_back(row->title);
    if (std::holds_alternative<ConductorSelectedTextReview>(block)) titles.push_back("<selected text>");
    if (std::holds_alternative<ConductorCalendarEventReview>(block)) titles.push_back("<calendar>");
  }
  return titles;
}

ConductorCalendarEventPayload event(double startMs, double minutes, ConductorCalendarDurationSource source,
                                    std::string zone = "America/New_York") {
  const bool allDay = source == ConductorCalendarDurationSource::allDay;
  auto made = ConductorCalendarEventPayload::make("Dentist", conductorDate(startMs),
                                                  conductorDate(startMs + minutes * 60'000.0), allDay, zone, source);
  EXPECT_TRUE(made.has_value());
  return *made;
}

ConductorActionPlan calendarPlan(const ConductorCalendarEventPayload& payload) {
  PlanRequest request;
  request.actionID = "system.calendar.create";
  request.sourceText = "add dentist tomorrow at 10 to my calendar";
  request.calendarEvent = payload;
  return madePlan(request);
}

const ConductorCalendarEventReview& calendarBox(const Ribbon& ribbon) {
  for (const auto& block : ribbon.blocks)
    if (auto* box = std::get_if<ConductorCalendarEventReview>(&block)) return *box;
  throw std::runtime_error("no calendar box");
}

TEST_F(ActionRibbonTest, EveryKindHasItsIconDescriptionAndEffect) {
  struct Row {
    K kind;
    const char* icon;
    const char* description;
    const char* effect;
  };
  const Row rows[] = {
      {K::OpenApplication{"com.apple.Safari"}, "app.dashed", "Open application · com.apple.Safari",
       "macOS will launch the identified application. No in-app buttons are pressed."},
      {K::OpenHTTPSURL{"https://example.com/a?b=1"}, "safari", "Open verified HTTPS URL · https://example.com/a?b=1",
       "macOS will hand this fixed HTTPS address to your default browser."},
      {K::RunShortcut{"Daily Brief"}, "arrow.triangle.branch", "Run registered shortcut · Daily Brief",
       "Shortcuts may modify external data. KivVoice cannot inspect or undo its internal steps."},
      {K::RunShortcutWithSelectedText{"Summarize"}, "selection.pin.in.out",
       "Run registered Context Routine · Summarize",
       "The reviewed selected text will be sent to this Shortcut. It may modify external data, and KivVoice cannot "
       "inspect or undo its internal steps."},
      {K::SystemAudio{Command::volumeUp10}, "speaker.wave.2", "Increase system output volume by 10%",
       "Core Audio will change only the current default output device. No key events or private APIs are used."},
      {K::SystemAudio{Command::volumeDown10}, "speaker.wave.2", "Decrease system output volume by 10%",
       "Core Audio will change only the current default output device. No key events or private APIs are used."},
      {K::SystemAudio{Command::mute}, "speaker.slash", "Mute system output",
       "Core Audio will change only the current default output device. No key events or private APIs are used."},
      {K::SystemAudio{Command::unmute}, "speaker.wave.2", "Unmute system output",
       "Core Audio will change only the current default output device. No key events or private APIs are used."},
      {K::SystemAudio{Command::toggleMute}, "speaker.wave.2", "Toggle system output mute",
       "Core Audio will change only the current default output device. No key events or private APIs are used."},
      {K::CreateCalendarEvent{}, "calendar.badge.plus", "Create one event in the macOS default calendar",
       "After confirmation, macOS may ask for write-only Calendar access. Exactly this event will be saved once; "
       "KivVoice will not read existing events or retry automatically."},
      {K::SearchLocalFiles{}, "doc.text.magnifyingglass", "Show a local Spotlight search in Finder",
       "Finder performs the local search. KivVoice does not read, upload, or retain matching filenames, paths, or "
       "file contents."},
      {K::QueryWeather{}, "cloud.sun", "Look up weather for the spoken place",
       "Only the requested place or rounded coordinates are sent to the weather provider. The response is kept "
       "temporarily."},
      {K::IdentifySong{}, "shazam.logo", "Listen briefly and identify the song with ShazamKit",
       "The microphone listens only for this request. ShazamKit sends a one-way audio signature; KivVoice stores no "
       "recording."},
      {K::SearchWeb{}, "globe.badge.chevron.backward", "Search trusted online sources for this question",
       "Only the extracted query is sent. Results are treated as untrusted read-only data and can never trigger "
       "another action."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    EXPECT_EQ(Ribbon::actionIconFor(row.kind), row.icon);
    EXPECT_EQ(Ribbon::actionDescriptionFor(row.kind), row.description);
    EXPECT_EQ(Ribbon::effectDescriptionFor(row.kind), row.effect);
  }
}

TEST_F(ActionRibbonTest, PayloadsAreArgumentsAndAudioTextsAreNeverFormats) {
  // A payload holding format directives is written as it is.
  EXPECT_EQ(Ribbon::actionDescriptionFor(K::RunShortcut{"50%@ off %d %%"}), "Run registered shortcut · 50%@ off %d %%");
  // A table translating the audio text with a "%" of its own: looked up, not formatted.
  VoiceL10n::setTable({{"Increase system output volume by 10%", "Lautstärke um 10% erhöhen %@"},
                       {"Open application · %@", "Programm öffnen · %@"}});
  EXPECT_EQ(Ribbon::actionDescriptionFor(K::SystemAudio{Command::volumeUp10}), "Lautstärke um 10% erhöhen %@");
  EXPECT_EQ(Ribbon::actionDescriptionFor(K::OpenApplication{"com.apple.mail"}), "Programm öffnen · com.apple.mail");
}

TEST_F(ActionRibbonTest, RisksAndPlannerSources) {
  EXPECT_EQ(ConductorRiskPresentation::of(ConductorActionRisk::low),
            (ConductorRiskPresentation{"Low risk", "circle.fill", VoiceColor::green}));
  EXPECT_EQ(ConductorRiskPresentation::of(ConductorActionRisk::medium),
            (ConductorRiskPresentation{"Medium risk", "exclamationmark.circle.fill", VoiceColor::orange}));
  EXPECT_EQ(ConductorRiskPresentation::of(ConductorActionRisk::high),
            (ConductorRiskPresentation{"High risk", "exclamationmark.shield.fill", VoiceColor::red}));

  const std::pair<ConductorPlannerSource, const char*> sources[] = {
      {ConductorPlannerSource::deterministic, "Matched deterministically"},
      {ConductorPlannerSource::gemma4, "Selected locally by Gemma 4"},
      {ConductorPlannerSource::appleFoundationModels, "Selected by Apple on-device AI"},
      {ConductorPlannerSource::onDeviceModel, "Selected by on-device AI"},
  };
  for (const auto& [source, text] : sources) {
    PlanRequest request;
    request.source = source;
    const Ribbon ribbon = Ribbon::make(madePlan(request), now(), "en_US", "UTC");
    EXPECT_EQ(ribbon.intentLock.planningSource, text);
  }
}

TEST_F(ActionRibbonTest, APlainPlanShowsFourRowsTheLockAndItsRisk) {
  PlanRequest request;
  request.actionID = "web.bank";
  request.sourceText = "open bank";
  const ConductorActionPlan plan = madePlan(request);
  const Ribbon ribbon = Ribbon::make(plan, now(), "en_US", "UTC");

  EXPECT_EQ(ribbon.title, "Action Review");
  EXPECT_EQ(ribbon.subtitle, "Nothing runs until you confirm this exact locked plan.");
  EXPECT_EQ(ribbon.actionIcon, "safari");
  EXPECT_EQ(ribbon.risk.color, VoiceColor::red);
  ASSERT_EQ(ribbon.blocks.size(), 4u);
  EXPECT_EQ(std::get<ConductorReviewRow>(ribbon.blocks[0]),
            (ConductorReviewRow{"Spoken command", "quote.bubble", "open bank"}));
  EXPECT_EQ(std::get<ConductorReviewRow>(ribbon.blocks[1]), (ConductorReviewRow{"Target", "scope", "bank.example.com"}));
  EXPECT_EQ(std::get<ConductorReviewRow>(ribbon.blocks[2]),
            (ConductorReviewRow{"Action", "safari", "Open verified HTTPS URL · https://bank.example.com/"}));
  EXPECT_EQ(std::get<ConductorReviewRow>(ribbon.blocks[3]),
            (ConductorReviewRow{"External effect", "arrow.up.forward.app",
                                "macOS will hand this fixed HTTPS address to your default browser."}));

  ASSERT_EQ(plan.digest().size(), 64u);
  EXPECT_EQ(ribbon.intentLock.digestPrefix, plan.digest().substr(0, 12));
  EXPECT_EQ(ribbon.intentLock.title, "Intent Lock");
  EXPECT_EQ(ribbon.intentLock.systemImage, "lock.shield.fill");
  EXPECT_EQ(ribbon.cancelTitle, "Cancel");
  EXPECT_EQ(ribbon.confirmTitle, "Confirm: Bank");
  EXPECT_EQ(ribbon.confirmSystemImage, "checkmark.shield.fill");
  EXPECT_EQ(ribbon.confirmAccessibilityHint, "macOS will hand this fixed HTTPS address to your default browser.");
}

TEST_F(ActionRibbonTest, TheSelectedTextComesWholeBeforeTheCalendarBox) {
  PlanRequest request;
  request.actionID = "shortcut.summarize";
  request.sourceText = "summarize this";
  std::string longText = repeat("Line of the selected body.\n", 300);
  request.input = *ConductorActionInput::make(ConductorActionInputSource::selectedText, longText);
  const ConductorActionPlan withText = madePlan(request);
  EXPECT_EQ(blockTitles(Ribbon::make(withText, now(), "en_US", "UTC")),
            (std::vector<std::string>{"Spoken command", "Target", "Action", "<selected text>", "External effect"}));

  // No action carries both; a plan that did would show the text first.
  const ConductorActionPlan both = forged(withText, [](Json& j) {
    j["calendarEvent"] = event(kEventStartMs, 30, ConductorCalendarDurationSource::defaultThirtyMinutes).toJson();
  });
  const Ribbon ribbon = Ribbon::make(both, now(), "en_US", "UTC");
  EXPECT_EQ(blockTitles(ribbon), (std::vector<std::string>{"Spoken command", "Target", "Action", "<selected text>",
                                                           "<calendar>", "External effect"}));
  const auto& box = std::get<ConductorSelectedTextReview>(ribbon.blocks[3]);
  EXPECT_EQ(box.text, longText);
  EXPECT_EQ(box.heading, "Selected text sent to Shortcut");
  EXPECT_EQ(box.systemImage, "selection.pin.in.out");
  EXPECT_EQ(box.note, "Review the entire body. It is locked into this plan and is sent only after confirmation.");
}

TEST_F(ActionRibbonTest, ConfirmFormatsTheTitleOnceAndNeverReadsItAsAFormat) {
  auto definitionWithTitle = definition("app.odd", {"open odd"}, K::OpenApplication{"com.example.odd"},
                                        ConductorActionRisk::low, "100% %@ %d", "Odd");
  PlanRequest request;
  request.actionID = "app.odd";
  request.sourceText = "open odd";
  auto plan = request.make({definitionWithTitle});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(Ribbon::make(*plan, now(), "en_US", "UTC").confirmTitle, "Confirm: 100% %@ %d");
  VoiceL10n::setTable({{"Confirm: %@", "Bestätigen: %@"}});
  EXPECT_EQ(Ribbon::make(*plan, now(), "en_US", "UTC").confirmTitle, "Bestätigen: 100% %@ %d");
}

TEST_F(ActionRibbonTest, ThePlanExpiresAtExactlyItsExpiry) {
  const ConductorActionPlan plan = madePlan(PlanRequest{});
  const double expiry = millisecondsSince1970(plan.expiresAt());
  const Ribbon before = Ribbon::make(plan, conductorDate(expiry - 1), "en_US", "UTC");
  EXPECT_FALSE(before.isExpired);
  EXPECT_TRUE(before.confirmEnabled);
  EXPECT_FALSE(before.expiryLabel);

  for (double at : {expiry, expiry + 1000}) {
    const Ribbon after = Ribbon::make(plan, conductorDate(at), "en_US", "UTC");
    EXPECT_TRUE(after.isExpired);
    EXPECT_FALSE(after.confirmEnabled);
    ASSERT_TRUE(after.expiryLabel);
    EXPECT_EQ(*after.expiryLabel, (VoiceLabelModel{"This action plan expired. Cancel it and speak again.",
                                                   "clock.badge.exclamationmark", VoiceColor::orange}));
    // Cancel stays: the model has no switch for it.
    EXPECT_EQ(after.cancelTitle, "Cancel");
  }
}

TEST_F(ActionRibbonTest, TheCalendarBoxInTheUsersLocaleAndTheEventsZone) {
  const Ribbon ribbon =
      Ribbon::make(calendarPlan(event(kEventStartMs, 90, ConductorCalendarDurationSource::spoken)), now(), "en_US",
                   "Asia/Tokyo");
  const auto& rows = calendarBox(ribbon).rows;
  ASSERT_EQ(rows.size(), 5u);
  // ICU 72 (CLDR 42) puts a narrow no-break space before AM and PM.
  EXPECT_EQ(rows[0], (ConductorReviewRow{"Event title", "textformat", "Dentist"}));
  EXPECT_EQ(rows[1], (ConductorReviewRow{"Starts", "calendar.badge.clock", "November 15, 2023 at 10:00\u202FAM"}));
  EXPECT_EQ(rows[2], (ConductorReviewRow{"Ends", "clock", "November 15, 2023 at 11:30\u202FAM"}));
  EXPECT_EQ(rows[3], (ConductorReviewRow{"Duration", "hourglass", "90 minutes · spoken time range"}));
  EXPECT_EQ(rows[4], (ConductorReviewRow{"Calendar access", "lock.doc",
                                         "Write only · macOS default calendar · existing events are not read"}));
  EXPECT_EQ(blockTitles(ribbon),
            (std::vector<std::string>{"Spoken command", "Target", "Action", "<calendar>", "External effect"}));

  // A 24-hour locale writes its own order and clock.
  const Ribbon inGerman = Ribbon::make(calendarPlan(event(kEventStartMs, 90, ConductorCalendarDurationSource::spoken)),
                                       now(), "de_DE", "Asia/Tokyo");
  const auto& german = calendarBox(inGerman).rows;
  EXPECT_EQ(german[1].value, "15. November 2023 um 10:00");
  EXPECT_EQ(german[2].value, "15. November 2023 um 11:30");
}

TEST_F(ActionRibbonTest, DurationsAreWholeMinutesCutDown) {
  using S = ConductorCalendarDurationSource;
  const std::pair<ConductorCalendarEventPayload, const char*> rows[] = {
      {event(kEventStartMs, 90, S::spoken), "90 minutes · spoken time range"},
      {event(kEventStartMs, 90.5, S::spoken), "90 minutes · spoken time range"},
      {event(kEventStartMs, 5.99, S::spoken), "5 minutes · spoken time range"},
      {event(kEventStartMs, 1.5, S::spoken), "1 minute · spoken time range"},
      {event(kEventStartMs, 30, S::defaultThirtyMinutes), "30 minutes · default because no end time was spoken"},
      {event(kEventStartMs, 24 * 60, S::allDay), "All day"},
  };
  for (const auto& [payload, text] : rows) EXPECT_EQ(Ribbon::calendarDurationDescription(payload), text);
}

TEST_F(ActionRibbonTest, AnAllDayEventShowsDatesWithoutTimes) {
  // Midnight to midnight in New York.
  const double startMs = kEventStartMs - 10 * 3600'000.0 + 86'400'000.0;
  const Ribbon ribbon =
      Ribbon::make(calendarPlan(event(startMs, 24 * 60, ConductorCalendarDurationSource::allDay)), now(), "en_US", "UTC");
  const auto& rows = calendarBox(ribbon).rows;
  EXPECT_EQ(rows[1].value, "November 16, 2023");
  EXPECT_EQ(rows[2].value, "November 17, 2023");
  EXPECT_EQ(rows[3].value, "All day");
}

TEST_F(ActionRibbonTest, AnUnknownZoneIsShownInTheSystemZoneNotGMT) {
  const ConductorActionPlan known = calendarPlan(event(kEventStartMs, 90, ConductorCalendarDurationSource::spoken));
  const ConductorActionPlan unknown =
      forged(known, [](Json& j) { j["calendarEvent"]["timeZoneIdentifier"] = "Mars/Olympus_Mons"; });
  ASSERT_EQ(unknown.calendarEvent()->timeZoneIdentifier(), "Mars/Olympus_Mons");
  // 15:00 UTC is midnight of the next day in Tokyo.
  const Ribbon ribbon = Ribbon::make(unknown, now(), "en_US", "Asia/Tokyo");
  const auto& rows = calendarBox(ribbon).rows;
  EXPECT_EQ(rows[1].value, "November 16, 2023 at 12:00\u202FAM");
  EXPECT_EQ(Ribbon::calendarDateString(conductorDate(kEventStartMs), *unknown.calendarEvent(), "en_US", "UTC"),
            "November 15, 2023 at 3:00\u202FPM");
}

}  // namespace
}  // namespace kiv
