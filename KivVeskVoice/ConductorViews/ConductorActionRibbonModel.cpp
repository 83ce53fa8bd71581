#include "KivVeskVoice/ConductorViews/ConductorActionRibbonModel.h"

#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"
#include "KivVeskVoice/ConductorViews/ConductorDateText.h"
#include "common/Overloaded.h"
#include "common/TextUnits.h"
#include "textcore/VoiceL10n.h"

#include <cmath>
#include <cstdint>

namespace kiv {
namespace {

using Command = ConductorSystemAudioCommand;
using K = ConductorActionKind;

// The audio texts hold a literal "%": they are only looked up, never used as a format.
std::string audioDescription(Command command) {
  switch (command) {
    case Command::volumeUp10:
      return VoiceL10n::lookup("Increase system output volume by 10%");
    case Command::volumeDown10:
      return VoiceL10n::lookup("Decrease system output volume by 10%");
    case Command::mute:
      return VoiceL10n::lookup("Mute system output");
    case Command::unmute:
      return VoiceL10n::lookup("Unmute system output");
    case Command::toggleMute:
      break;
  }
  return VoiceL10n::lookup("Toggle system output mute");
}

ConductorReviewRow row(std::string_view title, std::string systemImage, std::string value) {
  return {VoiceL10n::lookup(title), std::move(systemImage), std::move(value)};
}

ConductorCalendarEventReview calendarEventReview(const ConductorCalendarEventPayload& event,
                                                 std::string_view localeIdentifier,
                                                 std::string_view systemTimeZoneIdentifier) {
  using Ribbon = ConductorActionRibbonModel;
  return {{
      row("Event title", "textformat", event.title()),
      row("Starts", "calendar.badge.clock",
          Ribbon::calendarDateString(event.startDate(), event, localeIdentifier, systemTimeZoneIdentifier)),
      row("Ends", "clock", Ribbon::calendarDateString(event.endDate(), event, localeIdentifier, systemTimeZoneIdentifier)),
      row("Duration", "hourglass", Ribbon::calendarDurationDescription(event)),
      row("Calendar access", "lock.doc",
          VoiceL10n::lookup("Write only · macOS default calendar · existing events are not read")),
  }};
}

}  // namespace

ConductorRiskPresentation ConductorRiskPresentation::of(ConductorActionRisk risk) {
  switch (risk) {
    case ConductorActionRisk::low:
      return {VoiceL10n::lookup("Low risk"), "circle.fill", VoiceColor::green};
    case ConductorActionRisk::medium:
      return {VoiceL10n::lookup("Medium risk"), "exclamationmark.circle.fill", VoiceColor::orange};
    case ConductorActionRisk::high:
      break;
  }
  return {VoiceL10n::lookup("High risk"), "exclamationmark.shield.fill", VoiceColor::red};
}

std::string ConductorActionRibbonModel::actionIconFor(const ConductorActionKind& kind) {
  return std::visit(Overloaded{
                        [](const K::OpenApplication&) -> std::string { return "app.dashed"; },
                        [](const K::OpenHTTPSURL&) -> std::string { return "safari"; },
                        [](const K::RunShortcut&) -> std::string { return "arrow.triangle.branch"; },
                        [](const K::RunShortcutWithSelectedText&) -> std::string { return "selection.pin.in.out"; },
                        [](const K::SystemAudio& a) -> std::string {
                          return a.command == Command::mute ? "speaker.slash" : "speaker.wave.2";
                        },
                        [](const K::CreateCalendarEvent&) -> std::string { return "calendar.badge.plus"; },
                        [](const K::SearchLocalFiles&) -> std::string { return "doc.text.magnifyingglass"; },
                        [](const K::QueryWeather&) -> std::string { return "cloud.sun"; },
                        [](const K::IdentifySong&) -> std::string { return "shazam.logo"; },
                        [](const K::SearchWeb&) -> std::string { return "globe.badge.chevron.backward"; },
                    },
                    kind.value);
}

std::string ConductorActionRibbonModel::actionDescriptionFor(const ConductorActionKind& kind) {
  return std::visit(
      Overloaded{
          [](const K::OpenApplication& k) {
            return VoiceL10n::format("Open application · %@", k.bundleIdentifier);
          },
          [](const K::OpenHTTPSURL& k) { return VoiceL10n::format("Open verified HTTPS URL · %@", k.address); },
          [](const K::RunShortcut& k) { return VoiceL10n::format("Run registered shortcut · %@", k.name); },
          [](const K::RunShortcutWithSelectedText& k) {
            return VoiceL10n::format("Run registered Context Routine · %@", k.name);
          },
          [](const K::SystemAudio& k) { return audioDescription(k.command); },
          [](const K::CreateCalendarEvent&) {
            return VoiceL10n::lookup("Create one event in the macOS default calendar");
          },
          [](const K::SearchLocalFiles&) { return VoiceL10n::lookup("Show a local Spotlight search in Finder"); },
          [](const K::QueryWeather&) { return VoiceL10n::lookup("Look up weather for the spoken place"); },
          [](const K::IdentifySong&) {
            return VoiceL10n::lookup("Listen briefly and identify the song with ShazamKit");
          },
          [](const K::SearchWeb&) { return VoiceL10n::lookup("Search trusted online sources for this question"); },
      },
      kind.value);
}

std::string ConductorActionRibbonModel::effectDescriptionFor(const ConductorActionKind& kind) {
  switch (kind.kindCase()) {
    case K::Case::openApplication:
      return VoiceL10n::lookup("macOS will launch the identified application. No in-app buttons are pressed.");
    case K::Case::openHTTPSURL:
      return VoiceL10n::lookup("macOS will hand this fixed HTTPS address to your default browser.");
    case K::Case::runShortcut:
      return VoiceL10n::lookup(
          "Shortcuts may modify external data. KivVoice cannot inspect or undo its internal steps.");
    case K::Case::runShortcutWithSelectedText:
      return VoiceL10n::lookup(
          "The reviewed selected text will be sent to this Shortcut. It may modify external data, and KivVoice "
          "cannot inspect or undo its internal steps.");
    case K::Case::systemAudio:
      return VoiceL10n::lookup(
          "Core Audio will change only the current default output device. No key events or private APIs are used.");
    case K::Case::createCalendarEvent:
      return VoiceL10n::lookup(
          "After confirmation, macOS may ask for write-only Calendar access. Exactly this event will be saved once; "
          "KivVoice will not read existing events or retry automatically.");
    case K::Case::searchLocalFiles:
      return VoiceL10n::lookup(
          "Finder performs the local search. KivVoice does not read, upload, or retain matching filenames, paths, "
          "or file contents.");
    case K::Case::queryWeather:
      return VoiceL10n::lookup(
          "Only the requested place or rounded coordinates are sent to the weather provider. The response is kept "
          "temporarily.");
    case K::Case::identifySong:
      return VoiceL10n::lookup(
          "The microphone listens only for this request. ShazamKit sends a one-way audio signature; KivVoice stores "
          "no recording.");
    case K::Case::searchWeb:
      break;
  }
  return VoiceL10n::lookup(
      "Only the extracted query is sent. Results are treated as untrusted read-only data and can never trigger "
      "another action.");
}

std::string ConductorActionRibbonModel::planningSourceDescriptionFor(ConductorPlannerSource source) {
  switch (source) {
    case ConductorPlannerSource::deterministic:
      return VoiceL10n::lookup("Matched deterministically");
    case ConductorPlannerSource::gemma4:
      return VoiceL10n::lookup("Selected locally by Gemma 4");
    case ConductorPlannerSource::appleFoundationModels:
      return VoiceL10n::lookup("Selected by Apple on-device AI");
    case ConductorPlannerSource::onDeviceModel:
      break;
  }
  return VoiceL10n::lookup("Selected by on-device AI");
}

std::string ConductorActionRibbonModel::calendarDateString(ConductorDate date, const ConductorCalendarEventPayload& event,
                                                           std::string_view localeIdentifier,
                                                           std::string_view systemTimeZoneIdentifier) {
  return ConductorDateText::format(date, ConductorDateStyle::longStyle,
                                   event.isAllDay() ? ConductorDateStyle::none : ConductorDateStyle::shortStyle,
                                   localeIdentifier, event.timeZoneIdentifier(), systemTimeZoneIdentifier);
}

std::string ConductorActionRibbonModel::calendarDurationDescription(const ConductorCalendarEventPayload& event) {
  switch (event.durationSource()) {
    case ConductorCalendarDurationSource::spoken: {
      const double minutes = std::trunc(secondsBetween(event.startDate(), event.endDate()) / 60.0);
      const auto whole = std::isfinite(minutes) ? static_cast<std::int64_t>(minutes) : std::int64_t{0};
      return VoiceL10n::formatCount(whole, "%d minute · spoken time range", "%d minutes · spoken time range");
    }
    case ConductorCalendarDurationSource::defaultThirtyMinutes:
      return VoiceL10n::lookup("30 minutes · default because no end time was spoken");
    case ConductorCalendarDurationSource::allDay:
      break;
  }
  return VoiceL10n::lookup("All day");
}

ConductorActionRibbonModel ConductorActionRibbonModel::make(const ConductorActionPlan& plan, ConductorDate now,
                                                            std::string_view localeIdentifier,
                                                            std::string_view systemTimeZoneIdentifier) {
  const ConductorActionDefinition& action = plan.action();
  ConductorActionRibbonModel model;
  model.actionIcon = actionIconFor(action.kind());
  model.title = VoiceL10n::lookup("Action Review");
  model.subtitle = VoiceL10n::lookup("Nothing runs until you confirm this exact locked plan.");
  model.risk = ConductorRiskPresentation::of(action.risk());
  const std::string effect = effectDescriptionFor(action.kind());

  model.blocks.emplace_back(row("Spoken command", "quote.bubble", plan.sourceText()));
  model.blocks.emplace_back(row("Target", "scope", localizedTarget(action.target())));
  model.blocks.emplace_back(row("Action", model.actionIcon, actionDescriptionFor(action.kind())));
  if (plan.input()) {
    model.blocks.emplace_back(ConductorSelectedTextReview{
        "selection.pin.in.out", VoiceL10n::lookup("Selected text sent to Shortcut"), plan.input()->text(),
        VoiceL10n::lookup(
            "Review the entire body. It is locked into this plan and is sent only after confirmation.")});
  }
  if (plan.calendarEvent())
    model.blocks.emplace_back(calendarEventReview(*plan.calendarEvent(), localeIdentifier, systemTimeZoneIdentifier));
  model.blocks.emplace_back(row("External effect", "arrow.up.forward.app", effect));

  model.intentLock = {"lock.shield.fill", VoiceL10n::lookup("Intent Lock"),
                      std::string(prefixGraphemes(plan.digest(), 12)), planningSourceDescriptionFor(plan.source())};

  model.isExpired = plan.isExpired(now);
  if (model.isExpired) {
    model.expiryLabel = VoiceLabelModel{VoiceL10n::lookup("This action plan expired. Cancel it and speak again."),
                                        "clock.badge.exclamationmark", VoiceColor::orange};
  }
  model.cancelTitle = VoiceL10n::lookup("Cancel");
  model.confirmTitle = VoiceL10n::format("Confirm: %@", action.title());
  model.confirmSystemImage = "checkmark.shield.fill";
  model.confirmEnabled = !model.isExpired;
  model.confirmAccessibilityHint = effect;
  return model;
}

}  // namespace kiv
