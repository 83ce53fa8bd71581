#include "testsupport/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

extern char** environ;

namespace kiv {

namespace {

pid_t spawnXvfb(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

XvfbServer::XvfbServer(std::string screen, std::vector<std::string> withoutExtensions)
    : screen_(std::move(screen)), withoutExtensions_(std::move(withoutExtensions)) {
  // A display number of our own, drawn from a wide range rather than the lowest free one:
  // servers started elsewhere on this machine (other process namespaces that share /tmp)
  // cannot see our lock file's process and would take the same low number from under us.
  std::random_device seed;
  std::uniform_int_distribution<int> pick(1000, 60000);
  for (int attempt = 0; attempt < 5 && !isRunning(); ++attempt) start(pick(seed));
}

void XvfbServer::start(int number) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // Xvfb writes the display number to descriptor 3 once it accepts clients, and exits when
  // the display is taken. Without -noreset it resets whenever its last client leaves, which
  // drops a keymap a test just set and refuses connections while it resets.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string display = ":" + std::to_string(number);
  std::vector<std::string> arguments{"Xvfb", display, "-displayfd", "3", "-screen", "0", screen_, "-nolisten", "tcp", "-noreset"};
  for (const auto& extension : withoutExtensions_) arguments.insert(arguments.end(), {"-extension", extension});
  pid_t pid = spawnXvfb(arguments, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);

  std::string reported;
  pollfd p{fds[0], POLLIN, 0};
  while (pid > 0 && poll(&p, 1, 10000) == 1) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    reported.push_back(c);
  }
  close(fds[0]);
  if (pid > 0 && reported == std::to_string(number)) {
    pid_ = pid;
    display_ = display;
  } else if (pid > 0) {
    stop(pid);
  }
}

void XvfbServer::terminate() {
  if (pid_ > 0) stop(pid_);
  pid_ = -1;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) stop(pid_);
}

int runProgram(const std::string& program, const std::initializer_list<std::string>& arguments) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments);
  pid_t pid = spawnXvfb(argv, nullptr);
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kiv
