#pragma once
// Catches everything the process writes to standard error (file descriptor 2, so C libraries
// are caught too) while it lives, and puts the stream back afterwards.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace kiv::testing {

class StandardErrorCapture {
 public:
  StandardErrorCapture() {
    std::fflush(stderr);
    char pattern[] = "/tmp/kivvoice-stderr-XXXXXX";
    file_ = ::mkstemp(pattern);
    path_ = pattern;
    saved_ = ::dup(STDERR_FILENO);
    if (file_ >= 0) ::dup2(file_, STDERR_FILENO);
  }
  ~StandardErrorCapture() {
    restore();
    if (file_ >= 0) ::close(file_);
    ::unlink(path_.c_str());
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;

  // Puts standard error back and returns what was written meanwhile.
  std::string text() {
    restore();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  int file_ = -1;
  int saved_ = -1;
  std::string path_;
};

}  // namespace kiv::testing
