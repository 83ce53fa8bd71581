#pragma once
// A process of its own that keeps one processor busy until the object goes, as another program's
// compiler would: nothing of the calling process.
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::testing {

class SpinnerProcess {
 public:
  explicit SpinnerProcess(int processor) {
    pid_ = ::fork();
    if (pid_ == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(processor, &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(1);
      for (;;) {
      }
    }
  }
  ~SpinnerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SpinnerProcess(const SpinnerProcess&) = delete;
  SpinnerProcess& operator=(const SpinnerProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace kiv::testing
