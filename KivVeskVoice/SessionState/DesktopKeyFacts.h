#pragma once
// What the windows say of a hold key on a desktop that delivers the keys (Wayland), from what
// the program learnt of it: what the global-shortcuts portal bound, the desktop's own binding
// where the program can read it (GNOME's custom shortcuts), and whether a key of it came.
#include "KivVeskVoice/SessionState/VoiceKeyDelivery.h"

#include <optional>
#include <string>

namespace kiv {

struct DesktopKeyFacts {
  // The portal's description of the key bound to the shortcut ("" when it registered the
  // shortcut without a key); none while the portal bound nothing for it.
  std::optional<std::string> portalTrigger;
  // The desktop's binding that sends this key, as the desktop shows it, where it can be read.
  std::optional<std::string> desktopBinding;
  // The key the desktop's shortcut service holds for the portal's shortcut ("" for none), where
  // it can be read (Plasma's kglobalaccel): it, not the portal's description, is the key.
  std::optional<std::string> desktopRecord;
  // A key of this came from the desktop since the portal or the bindings last changed.
  bool delivered = false;
};

// A key the portal describes is ready; one it registered without a key is not set, unless a key
// came through it since (the user set one). Where the desktop's record of the portal's shortcut
// can be read, its key is the one described. Otherwise it is ready once a key came, named as the
// desktop's binding shows it where that can be read (elsewhere, as in sway's configuration, a
// key that came is the only proof there is).
VoiceDesktopKey desktopKeyFor(const DesktopKeyFacts& facts);

// The portal's trigger description as the windows name the key: Plasma describes a key as the
// key itself ("Ctrl+Alt+Space"), the portal's documentation as a sentence ("Press Ctrl+Alt+Space"),
// whose verb the windows' own sentences already say.
std::string portalKeyName(const std::string& triggerDescription);

// What the hold keys' permission row says: where the desktop delivers the keys, the program
// watches none and there is nothing to allow.
std::string holdKeysPermissionDescription(bool desktopDeliversKeys);

}  // namespace kiv
