#include "testsupport/StandInPeer.h"

#include "testsupport/DesktopSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace kiv::testing {

StandInPeer::StandInPeer(const std::string& busAddress, const std::string& busName, const std::string& objectPath) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string program = "/usr/bin/python3";
  std::string script = KIV_STAND_IN_PEER_SCRIPT;
  std::string address = busAddress, name = busName, path = objectPath;
  char* argv[] = {program.data(), script.data(), address.data(), name.data(), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (failed) {
    pid_ = -1;
    close(output[0]);
    throw std::runtime_error("cannot start the stand-in peer");
  }
  // "ready\n" within 20 s (python3-gi starts slowly on a loaded machine).
  std::string line;
  pollfd wait{output[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 20'000) > 0) {
    char buffer[64];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(output[0]);
  if (line != "ready\n") {
    endProcessTree(pid_);
    pid_ = -1;
    throw std::runtime_error("the stand-in peer did not take its name");
  }
}

StandInPeer::~StandInPeer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  endProcessTree(pid_);
}

void StandInPeer::freeze() { ::kill(pid_, SIGSTOP); }
void StandInPeer::thaw() { ::kill(pid_, SIGCONT); }

}  // namespace kiv::testing
