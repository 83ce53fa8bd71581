// kivvoice-key: hands one key to the running KivVoice and ends. The desktop's key bindings run
// it on every press and release, so it links only the channel and the texts, never the
// windows or the models: a launch of the whole program spends about a tenth of a second
// loading its libraries before it can send anything.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeySender.h"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  using namespace kiv;
  // Stamped with the moment the desktop started this launch: a key's press and release may
  // reach the running instance out of order, and a loaded machine may start the launch's code
  // long after the key.
  const std::uint64_t startedAt = ApplicationKeyCommand::processStartedAt();
  const auto commandLine =
      ApplicationCommandLine::parse(std::vector<std::string_view>(argv + 1, argv + argc), startedAt);
  const std::string_view program = argc > 0 ? argv[0] : "kivvoice-key";
  switch (commandLine.action) {
    case ApplicationCommandLine::Action::sendKey:
      return sendKeyToRunningInstance(*commandLine.key);
    case ApplicationCommandLine::Action::help:
      std::fputs(ApplicationCommandLine::keySenderUsage(program).c_str(), stdout);
      return 0;
    case ApplicationCommandLine::Action::invalid:
      std::fprintf(stderr, "kivvoice-key: %s (see --help).\n", commandLine.error.c_str());
      return 2;
    case ApplicationCommandLine::Action::version:
    case ApplicationCommandLine::Action::run:
      break;
  }
  std::fputs("kivvoice-key: it takes a key option, --dictation, --conductor or --undo (see --help); "
             "the program itself starts with kivvoice.\n",
             stderr);
  return 2;
}
