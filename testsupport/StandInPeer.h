#pragma once
// A desktop service served by a program of its own (testsupport/StandInPeer/dbus-peer.py,
// python3-gi), so that a test can stop it with SIGSTOP as a hung program is stopped: it owns a
// name on a test's bus and answers the file manager's search provider and the notification
// service at one path. Ended by its process id (after SIGCONT) when the object goes.
#include <sys/types.h>

#include <string>

namespace kiv::testing {

class StandInPeer {
 public:
  // Returns once the name is the peer's; throws std::runtime_error when it does not start.
  StandInPeer(const std::string& busAddress, const std::string& busName, const std::string& objectPath);
  ~StandInPeer();
  StandInPeer(const StandInPeer&) = delete;
  StandInPeer& operator=(const StandInPeer&) = delete;

  pid_t pid() const { return pid_; }
  // SIGSTOP and SIGCONT.
  void freeze();
  void thaw();

 private:
  pid_t pid_ = -1;
};

}  // namespace kiv::testing
