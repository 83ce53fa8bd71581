#pragma once
// A system bus private to one test: dbus-daemon with a minimal configuration in a folder of its
// own, where anyone may own any name and talk to anyone and nothing is started on demand.
// While the object lives, DBUS_SYSTEM_BUS_ADDRESS names it; the old value comes back
// afterwards. The daemon is ended by its process id.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "testsupport/ScopedEnvironment.h"

namespace kiv::testing {

class PrivateSystemBus {
 public:
  // Throws std::runtime_error when the daemon cannot be started.
  PrivateSystemBus();
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  void shutdown();

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::string address_;
  ScopedEnvironment environment_;
};

}  // namespace kiv::testing
