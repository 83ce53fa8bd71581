#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"

namespace kiv {

namespace {

constexpr std::string_view keyOptions =
    "  --dictation press|release|toggle   the dictation key: hold (press, then release)\n"
    "                                     or start and stop with toggle\n"
    "  --conductor press|release|toggle   the Conductor key, the same way\n"
    "  --undo [press]                     the exact-undo key: takes the last insertion out\n";

}  // namespace

ApplicationCommandLine ApplicationCommandLine::parse(const std::vector<std::string_view>& arguments,
                                                     std::uint64_t issuedAt) {
  ApplicationCommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto argument = arguments[i];
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      line.action = Action::help;
      break;
    }
    if (argument == "--version" || argument == "-v") {
      line.action = Action::version;
      break;
    }
    if (!argument.starts_with("--")) continue;
    const auto key = ApplicationKeyCommand::keyNamed(argument.substr(2));
    if (!key) continue;
    const std::string_view given = i + 1 < arguments.size() ? arguments[i + 1] : std::string_view();
    auto phase = ApplicationKeyCommand::phaseNamed(given);
    if (!phase && *key == ApplicationKeyCommand::Key::undo && (given.empty() || given.starts_with("-"))) {
      phase = ApplicationKeyCommand::Phase::press;
    }
    if (!phase) {
      line.action = Action::invalid;
      line.error = std::string(argument) + " takes press, release or toggle" +
                   (given.empty() ? std::string() : ", not \"" + std::string(given) + "\"");
      break;
    }
    line.action = Action::sendKey;
    line.key = ApplicationKeyCommand{*key, *phase, issuedAt};
    break;
  }
  return line;
}

std::string ApplicationCommandLine::usage(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text +=
      " [options]\n"
      "\n"
      "KivVoice: push-to-talk dictation. Hold right Ctrl and speak; release to insert the text into\n"
      "the focused field. A second start brings the running instance's window forward.\n"
      "\n"
      "Options:\n"
      "  -h, --help     print this text and exit\n"
      "  -v, --version  print the version and exit\n"
      "Qt's own options (-platform, -display, ...) are accepted too.\n"
      "\n"
      "Keys for the running instance (for the desktop's own key bindings, as on Wayland,\n"
      "where programs cannot watch the keyboard); each hands the key over and exits\n"
      "(kivvoice-key, beside the program, does the same and starts faster):\n" +
      std::string(keyOptions) +
      "\n"
      "Environment:\n"
      "  KIVVOICE_LOG   what the program prints on standard error: error (the default),\n"
      "                 notice, info or debug\n";
  return text;
}

std::string ApplicationCommandLine::keySenderUsage(std::string_view program) {
  return "Usage: " + std::string(program) +
         " --dictation|--conductor press|release|toggle, or --undo [press]\n"
         "\n"
         "Hands one key to the running KivVoice and exits, with status 0 once it applied the key: for\n"
         "the desktop's own key bindings, which run it on every key. It never starts KivVoice.\n"
         "\n"
         "Keys:\n" +
         std::string(keyOptions) + "  -h, --help                         print this text and exit\n";
}

std::string ApplicationCommandLine::versionLine(std::string_view version) {
  std::string text = "KivVoice ";
  text += version.empty() ? std::string_view("unknown") : version;
  text += "\n";
  return text;
}

}  // namespace kiv
