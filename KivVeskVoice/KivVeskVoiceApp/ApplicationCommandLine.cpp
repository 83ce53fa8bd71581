#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"

namespace kiv {

ApplicationCommandLine ApplicationCommandLine::parse(const std::vector<std::string_view>& arguments) {
  ApplicationCommandLine line;
  for (auto argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      line.action = Action::help;
      break;
    }
    if (argument == "--version" || argument == "-v") {
      line.action = Action::version;
      break;
    }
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
      "Environment:\n"
      "  KIVVOICE_LOG   what the program prints on standard error: error (the default),\n"
      "                 notice, info or debug\n";
  return text;
}

std::string ApplicationCommandLine::versionLine(std::string_view version) {
  std::string text = "KivVoice ";
  text += version.empty() ? std::string_view("unknown") : version;
  text += "\n";
  return text;
}

}  // namespace kiv
