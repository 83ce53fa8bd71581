#pragma once
// Failing writes for tests: the write-fault library (testsupport/writefaults) is loaded into the
// test program with LD_PRELOAD, and armed here for one folder at a time.
#include <filesystem>
#include <string>

namespace kiv::testing {

enum class WriteStep { write, fsync, rename, mkdir };

std::string describe(WriteStep step);

// For a test program's main(): when the library is not loaded yet, runs the program again with
// it preloaded (and ASan told to accept that order); returns only when it is loaded.
void preloadWriteFaults(char** argv);

// Fails the nth call of `step` on a file or folder under `folder` with `error`; with
// `fromThenOn` every later call too, as a disk that stays full. Disarmed when destroyed.
class WriteFaults {
 public:
  WriteFaults(const std::filesystem::path& folder, WriteStep step, long nth, int error, bool fromThenOn = false);
  // Only counts the calls of `step`.
  WriteFaults(const std::filesystem::path& folder, WriteStep step) : WriteFaults(folder, step, 0, 0) {}
  ~WriteFaults();
  WriteFaults(const WriteFaults&) = delete;
  WriteFaults& operator=(const WriteFaults&) = delete;

  long calls() const;
  long injected() const;

 private:
  WriteStep step_;
};

}  // namespace kiv::testing
