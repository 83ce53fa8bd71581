#pragma once
// The overview's first card: the product, the state of the current or last session, the one
// next step the state calls for, the two hold-key tiles, the direct-insertion status, Cancel
// and the links, and the notes. Every element and its condition, from one reading of the
// controller; the widget shows exactly this.
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"

#include <optional>
#include <string>

namespace kiv {

struct VoiceHeroCardModel {
  enum class NextStep { none, reviewAction, insertHint, getSpeechModel };

  std::string productName;
  std::string tagline;
  std::string statusTitle;
  std::string statusSymbol;
  VoiceColor statusColor = VoiceColor::secondary;  // red while listening
  // Shown only for a failed session with a detail message.
  std::optional<std::string> failedDetail;
  NextStep nextStep = NextStep::none;
  std::string reviewTitle;
  VoiceLabelModel insertHint;
  std::string getSpeechModelTitle;
  std::string separateKeysText;
  VoiceShortcutControlValues dictationTile;
  VoiceShortcutControlValues conductorTile;
  std::string directInsertionTitle;
  std::string directInsertionSymbol;
  VoiceColor directInsertionColor = VoiceColor::orange;
  bool showsCancel = false;
  bool changeShortcutIsEnabled = true;
  std::string conductorRule;
  std::optional<std::string> networkNote;

  friend bool operator==(const VoiceHeroCardModel&, const VoiceHeroCardModel&) = default;

  static VoiceHeroCardModel make(const VoiceContentInputs& in);
  // The two hold-key tiles and the direct-insertion status line, which the Dictation and
  // Conductor cards show as well.
  static VoiceShortcutControlValues dictationShortcutControl(const VoiceContentInputs& in);
  static VoiceShortcutControlValues conductorShortcutControl(const VoiceContentInputs& in);
  static VoiceLabelModel directInsertionStatus(const VoiceContentInputs& in);
  // While Accessibility is not ready (off, or the desktop's accessibility bus lost, which only
  // a restart of KivVoice mends), Insert Result cannot work: a waiting result's prompt is then
  // what must happen first, in place of returning to the field.
  static std::optional<VoiceLabelModel> insertionUnavailablePrompt(const VoiceContentInputs& in);
};

}  // namespace kiv
