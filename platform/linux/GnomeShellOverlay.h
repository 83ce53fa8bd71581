#pragma once
// The overlay on GNOME Shell, which has no layer shell: the program publishes what its overlay
// shows on the session bus, and the KivVoice Shell extension, running inside the shell, draws
// it above every window. Only display state goes out (texts already localized, shown by the
// extension as plain text), and nothing the extension could command comes in: the one method
// answers the current state to the shell alone, and each change goes as a signal to the shell
// alone. The bus, the name and every call to the shell run on a thread of its own; the main
// thread only posts and reads what came back.
//
// Also the shell's switch for the extension, through the shell's own org.gnome.Shell.Extensions
// interface: whether it is on, and turning it on or off at the user's word.
#include "common/Executor.h"
#include "platform/ShellOverlayExtension.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kiv {

class GMainContextThread;

// What the extension shows; `visible` false hides it.
struct ShellOverlayDisplay {
  bool visible = false;
  // "listening", "processing", "ready", "inserted", "submittedUnconfirmed", "failed", "idle":
  // picks the colour of the state's dot.
  std::string state;
  std::string title;
  std::string detail;
  friend bool operator==(const ShellOverlayDisplay&, const ShellOverlayDisplay&) = default;
};

// The desktop notification that stands in for the overlay the user cannot see: for a dictation
// that was refused, failed or left its text uninserted; none for the others.
struct ShellOverlayNotice {
  std::string summary;
  std::string body;
};
std::optional<ShellOverlayNotice> shellOverlayFallbackNotice(const ShellOverlayDisplay& display);

class GnomeShellOverlay final : public ShellOverlayExtension {
 public:
  static constexpr const char* busName = "com.kivvoice.app.Overlay";
  static constexpr const char* objectPath = "/com/kivvoice/app/Overlay";
  static constexpr const char* interfaceName = "com.kivvoice.app.Overlay1";
  static constexpr const char* extensionUuid = "kivvoice-overlay@kivvoice.com";

  // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS on its thread; reports reach the
  // main thread through `main`.
  explicit GnomeShellOverlay(Executor& main);
  ~GnomeShellOverlay() override;
  GnomeShellOverlay(const GnomeShellOverlay&) = delete;
  GnomeShellOverlay& operator=(const GnomeShellOverlay&) = delete;

  // Returns at once; a display equal to the last one is not sent again.
  void publish(const ShellOverlayDisplay& display);
  const ShellOverlayDisplay& published() const { return published_; }

  State state() const override { return state_; }
  void enable() override;
  void disable() override;

 private:
  struct Bus;
  void stateKnown(State state);

  Executor& main_;
  ShellOverlayDisplay published_;
  std::uint64_t serial_ = 0;
  State state_ = State::unknown;
  // Reports posted to the main thread check it, so none runs after this object went.
  std::shared_ptr<GnomeShellOverlay*> self_;
  // Used on the thread only; the thread stops first (declared last).
  std::unique_ptr<Bus> bus_;
  std::unique_ptr<GMainContextThread> thread_;
};

}  // namespace kiv
