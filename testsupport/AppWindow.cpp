#include "testsupport/AppWindow.h"

#include "testsupport/DesktopSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace kiv::testing {

AppWindow::AppWindow(const std::string& windowClass) {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    throw std::runtime_error("pipe");
  }
  std::string program = KIV_APP_WINDOW_PROGRAM;
  std::string argument = windowClass.empty() ? "-" : windowClass;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  toProgram_ = input[1];
  if (failed) {
    pid_ = -1;
    close(output[0]);
    throw std::runtime_error("cannot start the application window");
  }
  std::string line;
  pollfd p{output[0], POLLIN, 0};
  while (poll(&p, 1, 15000) == 1) {
    char c;
    if (read(output[0], &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  close(output[0]);
  if (line.empty()) {
    endProcessTree(pid_);
    pid_ = -1;
    throw std::runtime_error("the application window did not start");
  }
  window_ = std::stoul(line);
}

AppWindow::~AppWindow() {
  if (toProgram_ >= 0) close(toProgram_);
  endProcessTree(pid_);
}

void AppWindow::killWithoutReaping() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Waits until it has died, and leaves it to be reaped.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
}

void AppWindow::reap() {
  if (pid_ <= 0) return;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace kiv::testing
