#pragma once
// The environment of a KivVoice program that a test starts: this process's own environment with
// the program's KIVVOICE_LOG and the test's own variables in place of any it already has. The
// tests read the program's notice and info lines, which it prints only when asked.
#include <string>
#include <vector>

namespace kiv::testing {

class ProgramEnvironment {
 public:
  // `logLevel` is KIVVOICE_LOG ("debug", "info", ...); empty leaves it out, so the program
  // prints at its default level. `extra` holds "NAME=value" entries.
  explicit ProgramEnvironment(const std::string& logLevel, const std::vector<std::string>& extra = {});
  // The pointers point into the entries.
  ProgramEnvironment(const ProgramEnvironment&) = delete;
  ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;

  // For posix_spawn: one pointer per entry, then nullptr. Valid while this object lives.
  char* const* pointers() { return pointers_.data(); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace kiv::testing
