#pragma once
// What the action ribbon shows for one locked plan at one instant: the card on which the user
// reviews exactly what will run before anything runs. Every text is localized here; the
// widget draws the blocks in order and forwards Cancel and Confirm. Rebuild the model for a
// new `now` (the review window does so every second) to move the expiry.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "conductorcore/ConductorActionPlan.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

// The risk badge and the colour the whole card is tinted with.
struct ConductorRiskPresentation {
  std::string title;        // "Low risk", "Medium risk", "High risk"
  std::string systemImage;  // "circle.fill", "exclamationmark.circle.fill", "exclamationmark.shield.fill"
  VoiceColor color = VoiceColor::green;

  static ConductorRiskPresentation of(ConductorActionRisk risk);
  friend bool operator==(const ConductorRiskPresentation&, const ConductorRiskPresentation&) = default;
};

// One titled value with its symbol. The value is selectable, wrapping text shown as written.
struct ConductorReviewRow {
  std::string title;
  std::string systemImage;
  std::string value;
  friend bool operator==(const ConductorReviewRow&, const ConductorReviewRow&) = default;
};

// The selected text locked into the plan, shown whole (never shortened) in a scrolling box.
struct ConductorSelectedTextReview {
  std::string systemImage;  // "selection.pin.in.out"
  std::string heading;      // "Selected text sent to Shortcut"
  std::string text;
  std::string note;  // "Review the entire body. …"
  friend bool operator==(const ConductorSelectedTextReview&, const ConductorSelectedTextReview&) = default;
};

// The one event the plan creates: title, start, end, duration and calendar access, in order.
struct ConductorCalendarEventReview {
  std::vector<ConductorReviewRow> rows;
  friend bool operator==(const ConductorCalendarEventReview&, const ConductorCalendarEventReview&) = default;
};

using ConductorRibbonBlock = std::variant<ConductorReviewRow, ConductorSelectedTextReview, ConductorCalendarEventReview>;

// The digest line under the rows.
struct ConductorIntentLockRow {
  std::string systemImage;  // "lock.shield.fill", in green
  std::string title;        // "Intent Lock"
  std::string digestPrefix;  // the first 12 characters of the plan's digest
  std::string planningSource;  // how the action was chosen
  friend bool operator==(const ConductorIntentLockRow&, const ConductorIntentLockRow&) = default;
};

struct ConductorActionRibbonModel {
  // Header: the action's symbol on a tile in the risk colour, the title and its line, the badge.
  std::string actionIcon;
  std::string title;     // "Action Review"
  std::string subtitle;  // "Nothing runs until you confirm this exact locked plan."
  ConductorRiskPresentation risk;

  // Top to bottom: Spoken command, Target, Action, the selected-text review (only with an
  // input), the calendar-event review (only with an event), External effect.
  std::vector<ConductorRibbonBlock> blocks;
  ConductorIntentLockRow intentLock;

  // `now` is at or after the plan's expiry: the orange label shows and Confirm is disabled.
  bool isExpired = false;
  std::optional<VoiceLabelModel> expiryLabel;

  std::string cancelTitle;  // always enabled
  std::string confirmTitle;  // "Confirm: <action title>", the title never read as a format
  std::string confirmSystemImage;  // "checkmark.shield.fill"
  bool confirmEnabled = true;
  std::string confirmAccessibilityHint;  // the external effect

  // `localeIdentifier` writes the event's dates; `systemTimeZoneIdentifier` stands in for an
  // event zone that the time-zone database does not know.
  static ConductorActionRibbonModel make(const ConductorActionPlan& plan, ConductorDate now,
                                         std::string_view localeIdentifier, std::string_view systemTimeZoneIdentifier);

  // The parts of the model that also stand alone.
  static std::string actionIconFor(const ConductorActionKind& kind);
  static std::string actionDescriptionFor(const ConductorActionKind& kind);
  static std::string effectDescriptionFor(const ConductorActionKind& kind);
  static std::string planningSourceDescriptionFor(ConductorPlannerSource source);
  // Long date and short time (no time when all day), in the event's zone or the stand-in.
  static std::string calendarDateString(ConductorDate date, const ConductorCalendarEventPayload& event,
                                        std::string_view localeIdentifier, std::string_view systemTimeZoneIdentifier);
  // Spoken ranges in whole minutes, the fraction dropped; the two other sources by name.
  static std::string calendarDurationDescription(const ConductorCalendarEventPayload& event);

  friend bool operator==(const ConductorActionRibbonModel&, const ConductorActionRibbonModel&) = default;
};

}  // namespace kiv
