#pragma once
// What the two model file cards (the Whisper model and the local language model) show of a
// file's state, in one place: the state line with its symbol and colour, the progress (a bar
// with "received of total", or a spinner while a file is checked), the failure message, the
// download size line and the card's buttons and links. Texts are localized here.
#include "KivVeskVoice/ModelFiles/ModelFileState.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

struct VoiceModelFileProgress {
  enum class Kind { none, bar, spinner };
  Kind kind = Kind::none;
  // The bar's value out of its total; the total is never below 1, so a reported total of 0 or 1
  // byte draws a bar measured out of 1.
  double value = 0;
  double total = 1;
  // "%@ of %@" with the received and the reported total as byte counts (the bar only).
  std::string text;
  friend bool operator==(const VoiceModelFileProgress&, const VoiceModelFileProgress&) = default;
};

// A button of a settings card: its title, whether it is the prominent one and whether it can be
// pressed. What a press does is the owner's (each card names its own actions).
struct VoiceSettingsButton {
  std::string title;
  bool isProminent = false;
  bool isEnabled = true;
  friend bool operator==(const VoiceSettingsButton&, const VoiceSettingsButton&) = default;
};

// A link under a card; the view opens `url` in the browser.
struct VoiceSettingsLink {
  std::string title;
  std::string url;
  friend bool operator==(const VoiceSettingsLink&, const VoiceSettingsLink&) = default;
};

// The confirmation alert of a removal: "Remove" (destructive) then "Cancel".
struct VoiceSettingsAlert {
  std::string title;
  std::string message;
  std::string removeTitle;
  std::string cancelTitle;
  friend bool operator==(const VoiceSettingsAlert&, const VoiceSettingsAlert&) = default;
};

// "Not downloaded", "Downloading securely…", "Checking local model…", "Verifying SHA-256…",
// "Ready · integrity verified" (green) or "Needs attention" (orange), with its symbol.
VoiceLabelModel modelFileStateLabel(const ModelFileState& state);
VoiceModelFileProgress modelFileProgress(const ModelFileState& state);
// The message of a failed state, unchanged; none in every other state.
std::optional<std::string> modelFileFailureMessage(const ModelFileState& state);
// "Download size: %@. The model is downloaded only when you choose Download."
std::string modelFileDownloadSizeText(std::int64_t expectedByteCount);
// A byte count as the cards write it ("57.4 MB", "Zero KB").
std::string modelFileByteCountText(std::int64_t bytes);
// The "Remove…" button of a ready card; none in every other state.
std::optional<VoiceSettingsButton> modelFileRemoveButton(const ModelFileState& state, bool isBusy);

}  // namespace kiv
