#pragma once
// The helper program's start-up and shut-down. The services it runs on are chosen by the
// caller: the program's own main takes the system's, a test build may take simulated ones.
#include "KivVoiceInputMethod/KivVoiceInputMethodSocketServer.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "platform/Bundle.h"
#include "platform/InputMethodServer.h"
#include "platform/SecureEventInput.h"
#include "platform/Workspace.h"
#include "platform/linux/MainRunLoop.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct KivVoiceInputMethodServices {
  using InputMethodServerFactory = std::function<std::unique_ptr<InputMethodServer>(
      const std::string& connectionName, const std::string& bundleIdentifier, InputMethodServer::ControllerFactory)>;

  std::optional<Bundle> mainBundle;
  std::shared_ptr<const KivVoiceSecurityIdentityResolver> resolver;
  std::function<std::optional<std::filesystem::path>()> userTemporaryDirectory;
  std::shared_ptr<const Workspace> workspace;
  std::shared_ptr<const SecureEventInput> secureEventInput;
  InputMethodServerFactory makeInputMethodServer;
  KivVoiceInputMethodSocketServer::Environment socketEnvironment;

  // This system's: the bundle of the running program, identities from signature manifests,
  // the user's temporary folder from the application paths, the frontmost application and
  // secure entry from the X server (from the accessibility focus on a Wayland session), and
  // the user's IBus daemon as the input-method service, with its watchdog process.
  static KivVoiceInputMethodServices system();
};

struct KivVoiceInputMethodEntry {
  static constexpr std::string_view connectionNameKey = "InputMethodConnectionName";
  static constexpr int failureStatus = 1;

  // Starts the helper and serves until the loop ends (SIGTERM or SIGINT), then stops and
  // returns 0. At the first start-up failure the process ends with status 1 right there, as
  // a process that cannot start does: a socket already made stays behind, and the next start
  // checks it and replaces it. Writes no log unless asked (see below) and opens no window.
  static int run(MainRunLoop& loop, KivVoiceInputMethodServices services);

  // The first step of the helper's main, before any thread or descriptor of its own. The
  // program that starts it (or the login entry) hands it its own output and whatever else it
  // left open, and the helper outlives it: it closes every inherited descriptor and puts
  // /dev/null in place of its standard input, output and error, keeping standard error only
  // when KIVVOICE_LOG asks for the log (at the level it names, the program's own rule) and
  // standard output only when `keepStandardOutput` (a test build's report).
  static void leaveWhatWasInherited(bool keepStandardOutput = false);
};

}  // namespace kiv
