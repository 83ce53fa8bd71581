#include "testsupport/ProgramEnvironment.h"

#include <algorithm>
#include <string_view>

extern char** environ;

namespace kiv::testing {

namespace {

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ProgramEnvironment::ProgramEnvironment(const std::string& logLevel, const std::vector<std::string>& extra) {
  entries_ = extra;
  if (!logLevel.empty()) entries_.push_back("KIVVOICE_LOG=" + logLevel);
  // A name the test sets, or KIVVOICE_LOG left out on purpose, does not come from this process:
  // a program reads the first entry of a name, so a second one would be ignored or win.
  const auto setHere = [&](std::string_view entry) {
    if (nameOf(entry) == "KIVVOICE_LOG") return true;
    return std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return nameOf(e) == nameOf(entry); });
  };
  for (char** e = environ; *e; ++e) {
    if (!setHere(*e)) entries_.emplace_back(*e);
  }
  for (auto& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace kiv::testing
