#pragma once
// The few options the program answers itself before it starts its windows; every other
// argument is left to Qt (-platform, -display, …).
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct ApplicationCommandLine {
  // `sendKey` hands `key` to the running instance and ends; `invalid` prints `error` and ends.
  enum class Action { run, help, version, sendKey, invalid };
  Action action = Action::run;
  std::optional<ApplicationKeyCommand> key;
  std::string error;

  // The first of --help/-h, --version/-v or a key option (--dictation, --conductor, --undo)
  // decides; arguments after "--" are not options. A key option takes press, release or toggle
  // (--undo alone is a press); its command is stamped with `issuedAt`.
  static ApplicationCommandLine parse(const std::vector<std::string_view>& arguments, std::uint64_t issuedAt = 0);

  // What --help prints, for the program named `program`.
  static std::string usage(std::string_view program);
  // What the key sender's --help prints: it takes only the key options.
  static std::string keySenderUsage(std::string_view program);
  // What --version prints: the name and the bundle's version ("unknown" without one).
  static std::string versionLine(std::string_view version);
};

}  // namespace kiv
