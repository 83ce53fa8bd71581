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

AppWindow::AppWindow(const std::string& windowClass, Options options) {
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
  std::string process = options.namesProcess ? "pid" : "nopid";
  char* argv[] = {program.data(), argument.data(), process.data(), nullptr};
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
  fromProgram_ = output[0];
  std::string line;
  try {
    line = readLine();
  } catch (const std::runtime_error&) {
  }
  if (line.empty()) {
    endProcessTree(pid_);
    pid_ = -1;
    throw std::runtime_error("the application window did not start");
  }
  window_ = std::stoul(line);
}

std::string AppWindow::readLine() {
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    pollfd p{fromProgram_, POLLIN, 0};
    char buffer[256];
    if (poll(&p, 1, 15000) != 1) throw std::runtime_error("the application window does not answer");
    const ssize_t n = read(fromProgram_, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("the application window has gone");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string AppWindow::command(const std::string& line) {
  const std::string request = line + "\n";
  if (write(toProgram_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    throw std::runtime_error("the application window has gone");
  }
  return readLine();
}

std::string AppWindow::text() { return command("text"); }
std::string AppWindow::receivedKeys() { return command("keys"); }
void AppWindow::focus() { command("focus"); }

AppWindow::~AppWindow() {
  if (toProgram_ >= 0) close(toProgram_);
  if (fromProgram_ >= 0) close(fromProgram_);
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
