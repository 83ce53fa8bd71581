#pragma once
// Who delivers the hold keys. Where programs may grab keys (X11) the program registers its own;
// on Wayland none may, so the desktop delivers them: through its global-shortcuts portal once
// that bound them to a key, otherwise only through key bindings the user sets up (which the
// program reads where the desktop keeps them, GNOME's custom shortcuts, and which are known to
// work once a key came through them). Each key has its own: the desktop may bind one and not
// another.
#include <string>

namespace kiv {

enum class VoiceKeyDelivery {
  ownRegistration,    // the program's own key grab
  desktopBindings,    // the desktop's key bindings; none of this key has come yet
  portalBound,        // the portal bound the key to a key of the desktop's
  bindingsDelivered,  // a key came through the desktop (binding or portal)
  keyNotSet,          // the portal registered the shortcut, but the desktop left it without a key
};

// Where the user changes the keys the desktop binds (the program records none of them there).
enum class VoiceKeyBindingPlace {
  desktopSettings,       // a desktop not known by name: its own keyboard settings
  plasmaShortcuts,       // KDE Plasma: System Settings, Shortcuts, KivVoice
  gnomeCustomShortcuts,  // GNOME: Settings, Keyboard, Custom Shortcuts
  swayConfiguration,     // sway: the bindsym lines of its configuration file
};

// One hold key as the desktop delivers it, with the desktop's own name of the key bound to it
// ("Ctrl+Alt+Space", "Super+D"); empty while none is known.
struct VoiceDesktopKey {
  VoiceKeyDelivery delivery = VoiceKeyDelivery::ownRegistration;
  std::string keyName;
  friend bool operator==(const VoiceDesktopKey&, const VoiceDesktopKey&) = default;
};

}  // namespace kiv
