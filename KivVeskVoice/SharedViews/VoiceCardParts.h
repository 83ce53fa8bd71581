#pragma once
// The rules of the main window's shared pieces: the card container's header, the permission
// row and the hold-shortcut tile. Texts arrive already localized; these pieces show them as
// given. The widgets only draw what these return.
#include "KivVeskVoice/SessionState/VoiceKeyDelivery.h"
#include "KivVeskVoice/SessionState/VoicePermissionState.h"

#include <optional>
#include <string>

namespace kiv {

// The named colours of the main window; the widgets map them to the desktop's palette.
enum class VoiceColor { primary, secondary, accent, green, orange, red, cyan, purple, blue, pink, indigo };

// A line of text with its symbol and colour, as the cards' labels show it.
struct VoiceLabelModel {
  std::string text;
  std::string systemImage;
  VoiceColor color = VoiceColor::secondary;
  friend bool operator==(const VoiceLabelModel&, const VoiceLabelModel&) = default;
};

struct VoiceCardHeader {
  std::string title;
  std::string systemImage;
  friend bool operator==(const VoiceCardHeader&, const VoiceCardHeader&) = default;
};

// A card has a header only when it has both a title and a symbol.
std::optional<VoiceCardHeader> voiceCardHeader(const std::optional<std::string>& title,
                                               const std::optional<std::string>& systemImage);

// One permission of the permission card. While the permission is missing the whole row is one
// button with an action hint; once authorized the row is static.
struct PermissionRowAppearance {
  std::string statusSymbol;
  VoiceColor statusColor = VoiceColor::orange;
  bool isButton = true;  // shows the hint and reacts to clicks anywhere in the row
  friend bool operator==(const PermissionRowAppearance&, const PermissionRowAppearance&) = default;
};
PermissionRowAppearance permissionRowAppearance(VoicePermissionState state);

// Whether a hold key works, as the key tiles, Settings and Getting Started all say it. On
// Wayland the program's own registration grabs nothing: a key counts only once the desktop's
// portal bound it to a key or a key came through the desktop's key bindings; until then the
// line asks for a binding in the desktop's settings (or, for a shortcut the portal registered
// without a key, says where to set one) instead of claiming readiness.
bool shortcutStatusIsReady(bool isRegistered, const VoiceDesktopKey& key);
// Green check when ready, orange triangle otherwise.
VoiceLabelModel shortcutStatusLabel(bool isRegistered, const VoiceDesktopKey& key);
// The hold key of `mode` as the windows name it: the program's own (`ownName`) where it grabs
// its keys, the desktop's name of the bound key otherwise, and words for the shortcut while the
// desktop has bound no key to it (so no window names a key that does nothing).
std::string shortcutDisplayName(const VoiceDesktopKey& key, const std::string& ownName, bool conductor);
// Where Plasma's user sets a key the portal left without one.
std::string desktopKeyNotSetHint();
// Where the keys the desktop binds are changed: the program records no key there, since none it
// recorded would reach it.
std::string desktopKeyPlaceNote(VoiceKeyBindingPlace place);
// GNOME's custom shortcut that holds dictation, for `keySender` (the absolute path of the command
// that hands a key over): GNOME runs it on the press and on every repeat, which KivVoice takes as
// the key held.
std::string gnomeCustomShortcutHint(const std::string& keySender);

// One hold shortcut's tile, as its owner builds it.
struct VoiceShortcutControlValues {
  std::string title;
  std::string actionTitle;
  std::string systemImage;
  std::string shortcut;  // shown as a key cap
  std::string instruction;
  std::string readinessTitle;
  bool isReady = false;     // the shortcut is registered
  bool isActive = false;    // a session of the tile's mode is listening
  bool isDisabled = false;  // the button cannot be used now
  friend bool operator==(const VoiceShortcutControlValues&, const VoiceShortcutControlValues&) = default;
};

struct VoiceShortcutControlAppearance {
  std::string readinessSymbol;
  VoiceColor readinessColor = VoiceColor::green;
  VoiceColor buttonTint = VoiceColor::accent;
  VoiceColor borderColor = VoiceColor::primary;
  double borderOpacity = 0.06;
  friend bool operator==(const VoiceShortcutControlAppearance&, const VoiceShortcutControlAppearance&) = default;
};
VoiceShortcutControlAppearance shortcutControlAppearance(const VoiceShortcutControlValues& values);

}  // namespace kiv
