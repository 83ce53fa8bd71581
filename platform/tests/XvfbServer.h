#pragma once
// A private X server for one test: Xvfb on a display of its own, stopped by its own
// process id when the object goes away.
#include <sys/types.h>

#include <string>

namespace kiv {

class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool isRunning() const { return pid_ > 0 && !display_.empty(); }
  // Such as ":12".
  const std::string& display() const { return display_; }

 private:
  void start(int number);

  pid_t pid_ = -1;
  std::string display_;
};

// Runs a program to completion with its arguments; returns its exit status (-1 if it could
// not run).
int runProgram(const std::string& program, const std::initializer_list<std::string>& arguments);

}  // namespace kiv
