#pragma once
// The cards that open the Dictation and Conductor pages: one sentence on the mode, its hold-key
// tile, and the ways into its set-up; the Conductor card adds two metric tiles, spoken examples
// and the review button while a plan or receipt exists. Pure values from one reading of the
// controller; the widgets show exactly these.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// A count on a tile: the value written in the user's locale, its title below it.
struct VoiceMetricTileModel {
  std::string title;
  std::string value;
  std::string systemImage;
  friend bool operator==(const VoiceMetricTileModel&, const VoiceMetricTileModel&) = default;
};

struct VoiceDictationCardModel {
  std::string description;
  VoiceShortcutControlValues shortcutControl;
  VoiceLabelModel directInsertionStatus;
  // Leads to the General settings tab.
  VoiceLabelModel compatibilityButton;
  // Restarts Getting Started at its first step.
  VoiceLabelModel guidedSetupButton;
  friend bool operator==(const VoiceDictationCardModel&, const VoiceDictationCardModel&) = default;

  static VoiceDictationCardModel make(const VoiceContentInputs& in);
};

struct VoiceConductorCardModel {
  std::string description;
  VoiceShortcutControlValues shortcutControl;
  // Built-in actions, then Voice Routines.
  std::array<VoiceMetricTileModel, 2> metrics;
  VoiceLabelModel trySaying;
  std::string examples;
  // Leads to the Conductor settings tab.
  VoiceLabelModel registerButton;
  // Shown only while a plan waits for review or a receipt exists; opens Action Review.
  bool showsOpenActionReview = false;
  VoiceLabelModel openActionReviewButton;
  VoiceLabelModel safetyNote;
  friend bool operator==(const VoiceConductorCardModel&, const VoiceConductorCardModel&) = default;

  static VoiceConductorCardModel make(const VoiceContentInputs& in);
};

namespace VoiceContentRules {

// The metric tile of the Conductor and Dictionary cards; `title` arrives localized.
VoiceMetricTileModel conductorMetric(std::string title, std::int64_t value, std::string systemImage,
                                     std::string_view localeIdentifier);

}  // namespace VoiceContentRules

}  // namespace kiv
