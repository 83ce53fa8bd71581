// The helper as the end-to-end tests and the benchmark run it: the same entry and sources,
// built with the QA application path inside the build tree. With KIV_TEST_INPUT_SESSION set to
// "<process id> <bundle identifier>" the desktop is simulated: that application is in front,
// secure entry is off and one text client is active, which prints each insertion as a line
// "inserted <text>". Without it the desktop is this system's.
#include "KivVoiceInputMethod/KivVoiceInputMethodEntry.h"
#include "platform/sim/SimulatedInputMethodServer.h"
#include "platform/sim/SimulatedSecureEventInput.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

int main() {
  const char* session = std::getenv("KIV_TEST_INPUT_SESSION");
  // As the helper does; a simulated session's insertions are its report to the test.
  kiv::KivVoiceInputMethodEntry::leaveWhatWasInherited(session != nullptr);
  kiv::MainRunLoop loop;
  auto services = kiv::KivVoiceInputMethodServices::system();
  if (session) {
    std::istringstream fields(session);
    kiv::RunningApplication frontmost;
    std::string bundleIdentifier;
    fields >> frontmost.processIdentifier >> bundleIdentifier;
    frontmost.bundleIdentifier = bundleIdentifier;
    auto workspace = std::make_shared<kiv::SimulatedWorkspace>();
    workspace->setFrontmostApplication(frontmost);
    services.workspace = workspace;
    services.secureEventInput = std::make_shared<kiv::SimulatedSecureEventInput>();
    auto client = std::make_shared<kiv::SimulatedInputSessionClient>();
    client->onInsert = [](const std::string& text) {
      std::printf("inserted %s\n", text.c_str());
      std::fflush(stdout);
    };
    services.makeInputMethodServer = [client](const std::string& name, const std::string& identifier,
                                              kiv::InputMethodServer::ControllerFactory factory) {
      auto server = std::make_unique<kiv::SimulatedInputMethodServer>(name, identifier, std::move(factory));
      // The server keeps the controller; the client lives as long as this factory.
      server->activate(*server->connect(client));
      return server;
    };
  }
  return kiv::KivVoiceInputMethodEntry::run(loop, std::move(services));
}
