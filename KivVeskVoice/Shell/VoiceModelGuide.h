#pragma once
// The two-models explainer at the top of the Local AI pane: a speech engine turns the voice
// into text, an optional language model rewrites it. The compact form (during onboarding)
// leaves out the heading and each role's explanatory sentence.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct VoiceModelGuide {
  static constexpr std::string_view accessibilityIdentifier = "voice.models.roles";

  struct Role {
    std::string title;
    std::string models;  // model names (the table names only what this desktop can run)
    std::optional<std::string> detail;
    std::string icon;
    friend bool operator==(const Role&, const Role&) = default;
  };

  std::optional<std::string> heading;
  std::vector<Role> roles;
  std::string hint;
  std::string hintSymbol;
  friend bool operator==(const VoiceModelGuide&, const VoiceModelGuide&) = default;

  static VoiceModelGuide make(bool isOnboarding);
};

// Where an icon of `iconWidth`×`iconHeight` is drawn inside a size×size square: scaled to fit
// with its aspect ratio kept, centred (a non-square icon is letterboxed, never stretched).
struct VoiceBrandMarkRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const VoiceBrandMarkRect&, const VoiceBrandMarkRect&) = default;
};
VoiceBrandMarkRect brandMarkIconRect(double size, double iconWidth, double iconHeight);

}  // namespace kiv
