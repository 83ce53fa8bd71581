#pragma once
// Who delivers the hold keys. Where programs may grab keys (X11) the program registers its own;
// on Wayland none may, so the desktop delivers them: through its global-shortcuts portal once
// that bound them, otherwise only through key bindings the user sets up (which the program
// cannot see, but which are known to work once a key came through them).

namespace kiv {

enum class VoiceKeyDelivery { ownRegistration, desktopBindings, portalBound, bindingsDelivered };

}  // namespace kiv
