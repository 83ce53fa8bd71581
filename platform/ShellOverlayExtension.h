#pragma once
// The desktop shell's own add-on that draws the overlay above every window, where the desktop
// gives programs no other way to do so (GNOME Shell's extension). The program only tells it what
// to show; the user turns it on (and off), and this reports whether it is on. Main thread only.
#include "common/Signal.h"

namespace kiv {

class ShellOverlayExtension {
 public:
  enum class State {
    // Not asked yet, or the shell does not answer.
    unknown,
    // The running shell does not know the extension (not installed, or installed after the
    // shell started: it finds extensions when it starts).
    missing,
    off,
    on,
    // The shell tried it and it failed, or refused its version.
    failed,
  };

  virtual ~ShellOverlayExtension() = default;
  virtual State state() const = 0;
  // Asks the shell to turn it on; returns at once. `changed` follows with the shell's answer,
  // or `notFound` where the shell does not know the extension (the state stays `missing`).
  virtual void enable() = 0;
  // Asks the shell to turn it off, as `enable` does.
  virtual void disable() = 0;

  Signal<> changed;
  // The shell answered Turn On or Turn Off that it does not know the extension.
  Signal<> notFound;
};

}  // namespace kiv
