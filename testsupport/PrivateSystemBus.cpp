#include "testsupport/PrivateSystemBus.h"

#include "testsupport/DesktopSession.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kiv::testing {

PrivateSystemBus::PrivateSystemBus() {
  char pattern[] = "/tmp/kiv-system-bus-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make the system bus folder");
  folder_ = pattern;
  try {
    std::ofstream(folder_ / "bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" << (folder_ / "system_bus_socket").string()
                                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    const BusDaemon bus = startBusDaemon(
        {"--nosyslog", "--config-file=" + (folder_ / "bus.conf").string()}, folder_ / "dbus.log");
    pid_ = bus.pid;
    address_ = bus.address;
    environment_.set("DBUS_SYSTEM_BUS_ADDRESS", address_);
  } catch (...) {
    shutdown();
    throw;
  }
}

PrivateSystemBus::~PrivateSystemBus() { shutdown(); }

void PrivateSystemBus::shutdown() {
  endProcessTree(pid_);
  pid_ = -1;
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

}  // namespace kiv::testing
