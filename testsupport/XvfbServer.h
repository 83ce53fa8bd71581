#pragma once
// A private X server for one test: Xvfb on a display of its own, found with -displayfd so
// that parallel tests never collide, and stopped by its own process id when the object goes
// away.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kiv {

class XvfbServer {
 public:
  // `screen` is Xvfb's screen geometry and depth, such as "1280x1024x24"; `withoutExtensions`
  // names extensions the server leaves out ("X-Resource").
  explicit XvfbServer(std::string screen = "640x480x24", std::vector<std::string> withoutExtensions = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool isRunning() const { return pid_ > 0 && !display_.empty(); }
  // Such as ":12".
  const std::string& display() const { return display_; }
  // Ends the server now, as a crash of the display would; its clients lose their connection.
  void terminate();

 private:
  void start(int number);

  std::string screen_;
  std::vector<std::string> withoutExtensions_;
  pid_t pid_ = -1;
  std::string display_;
};

// Runs a program to completion with its arguments; returns its exit status (-1 if it could
// not run).
int runProgram(const std::string& program, const std::initializer_list<std::string>& arguments);

}  // namespace kiv
