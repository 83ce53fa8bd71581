#pragma once
// The few options the program answers itself before it starts its windows; every other
// argument is left to Qt (-platform, -display, …).
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct ApplicationCommandLine {
  enum class Action { run, help, version };
  Action action = Action::run;

  // The first of --help/-h or --version/-v decides; arguments after "--" are not options.
  static ApplicationCommandLine parse(const std::vector<std::string_view>& arguments);

  // What --help prints, for the program named `program`.
  static std::string usage(std::string_view program);
  // What --version prints: the name and the bundle's version ("unknown" without one).
  static std::string versionLine(std::string_view version);
};

}  // namespace kiv
