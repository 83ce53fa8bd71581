#include "KivVoiceInputMethod/KivVoiceInputMethodEntry.h"

#include "KivVoiceInputMethod/KivVoiceInputController.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "platform/AppPaths.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "platform/linux/AtspiAccessibilityClient.h"
#include "platform/linux/AtspiFocusTracker.h"
#include "platform/linux/IBusInputMethodServer.h"
#include "platform/linux/WaylandDesktop.h"
#include "platform/linux/X11SecureEventInput.h"
#include "platform/linux/X11Workspace.h"

#include "common/StandardErrorLevel.h"

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace kiv {
namespace {

[[noreturn]] void failStartup() { std::exit(KivVoiceInputMethodEntry::failureStatus); }

}  // namespace

KivVoiceInputMethodServices KivVoiceInputMethodServices::system() {
  KivVoiceInputMethodServices services;
  services.mainBundle = Bundle::main();
  services.resolver = std::make_shared<LinuxSecurityIdentityResolver>();
  services.userTemporaryDirectory = []() -> std::optional<std::filesystem::path> {
    auto directory = AppPaths().userTemporaryDirectory();
    if (!directory) return std::nullopt;
    return *directory;
  };
  // Forked first, while the process has no other thread.
  const int watchdog = IBusInputMethodServer::startWatchdog();
  // One X connection for both; without a server there is no frontmost application and secure
  // entry reads on.
  auto desktop = std::make_shared<X11DesktopConnection>();
  auto x11 = std::make_shared<X11Workspace>(desktop, &KivVoiceInputMethodRequestGate::isValidBundleIdentifier);
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    // A Wayland session tells programs nothing of other programs' windows: the application in
    // front is the one holding the accessible focus, as the application itself learns it.
    auto tracker = std::make_shared<std::shared_ptr<AtspiFocusTracker>>();
    auto accessibility = std::make_shared<AtspiAccessibilityClient>([tracker]() -> std::optional<std::int32_t> {
      return *tracker ? (*tracker)->focusedProcess() : std::nullopt;
    });
    // The tracker refers to the client: both live as long as the services that hold them.
    *tracker = std::shared_ptr<AtspiFocusTracker>(new AtspiFocusTracker(*accessibility),
                                                  [accessibility](AtspiFocusTracker* t) { delete t; });
    services.workspace = std::make_shared<WaylandWorkspace>(*tracker, x11);
    services.secureEventInput = std::make_shared<WaylandSecureEventInput>(*tracker);
  } else {
    services.workspace = x11;
    services.secureEventInput = std::make_shared<X11SecureEventInput>(desktop);
  }
  services.makeInputMethodServer = [watchdog](const std::string& name, const std::string& identifier,
                                              InputMethodServer::ControllerFactory factory) {
    IBusInputMethodServer::Options options;
    options.watchdog = watchdog;
    return std::make_unique<IBusInputMethodServer>(name, identifier, std::move(factory), options);
  };
  return services;
}

void KivVoiceInputMethodEntry::leaveWhatWasInherited(bool keepStandardOutput) {
  const bool logAsked = useStandardErrorLevelAsked("KivVoiceInputMethod");
  ::close_range(3, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  if (null != STDIN_FILENO) ::dup2(null, STDIN_FILENO);
  if (!keepStandardOutput && null != STDOUT_FILENO) ::dup2(null, STDOUT_FILENO);
  if (!logAsked && null != STDERR_FILENO) ::dup2(null, STDERR_FILENO);
  if (null > STDERR_FILENO) ::close(null);
}

int KivVoiceInputMethodEntry::run(MainRunLoop& loop, KivVoiceInputMethodServices services) {
  if (!services.mainBundle) failStartup();
  const Bundle& bundle = *services.mainBundle;

  auto authenticator = KivVoicePeerAuthenticator::make(bundle, services.resolver);
  if (!authenticator) failStartup();

  auto temporary = services.userTemporaryDirectory();
  if (!temporary) failStartup();

  // The endpoint tracks the active input session for the controllers and serves the socket
  // server; it outlives both.
  KivVoiceInputMethodInsertionEndpoint endpoint(*services.workspace, *services.secureEventInput);
  auto server = KivVoiceInputMethodSocketServer::make(
      std::make_shared<const KivVoicePeerAuthenticator>(std::move(*authenticator)), *temporary, endpoint, loop,
      std::move(services.socketEnvironment));
  if (!server) failStartup();
  // From here the socket listens; connections wait in the backlog until the server starts.

  auto identifier = bundle.bundleIdentifier();
  const Json* connectionName = bundle.objectForInfoDictionaryKey(connectionNameKey);
  if (!identifier || !connectionName || !connectionName->is_string()) failStartup();
  const auto& name = connectionName->get_ref<const std::string&>();
  if (identifier->empty() || name.empty()) failStartup();

  auto inputMethodServer =
      services.makeInputMethodServer(name, *identifier, KivVoiceInputController::factory(endpoint));
  if (!inputMethodServer) failStartup();
  endpoint.setInputMethodServer(inputMethodServer.get());
  // The helper never shows a window, a menu or a task-bar entry: there is nothing to hide.

  (*server)->start();
  loop.run();

  (*server)->stop();
  endpoint.setInputMethodServer(nullptr);
  inputMethodServer.reset();
  server->reset();
  return 0;
}

}  // namespace kiv
