#include "testsupport/IBusDaemon.h"

#include "testsupport/DesktopSession.h"
#include "platform/linux/IBusInputSourceRegistry.h"

#include <ibus.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv::testing {

IBusDaemon::IBusDaemon() {
  std::vector<std::string> arguments = {"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                        "--config=/usr/libexec/ibus-memconf"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, "ibus-daemon", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("ibus-daemon did not start");
  ibus_init();
  // The address file appears under $XDG_CONFIG_HOME/ibus/bus once the daemon listens. Its address
  // is then set as IBUS_ADDRESS for this process and the programs it starts (GLib reads the XDG
  // folders only once per process).
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path folder = std::filesystem::path(config ? config : "") / "ibus/bus";
  for (int i = 0; i < 1500 && !bus_; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::ifstream file(entry.path());
      for (std::string line; std::getline(file, line);)
        if (line.rfind("IBUS_ADDRESS=", 0) == 0) address_ = line.substr(13);
    }
    if (!address_.empty()) {
      environment_.set("IBUS_ADDRESS", address_);
      bus_ = ibus_bus_new();
      if (!ibus_bus_is_connected(bus_)) {
        g_object_unref(bus_);
        bus_ = nullptr;
      }
    }
    if (!bus_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!bus_ || !setGlobalEngine(userEngine)) {
    stop();
    throw std::runtime_error("ibus-daemon did not answer");
  }
}

IBusDaemon::~IBusDaemon() { stop(); }

void IBusDaemon::stop() {
  environment_.restore();
  if (bus_) g_object_unref(bus_);
  bus_ = nullptr;
  if (pid_ > 0) endProcessTree(pid_);
  pid_ = -1;
}

std::optional<std::string> IBusDaemon::globalEngine() {
  IBusEngineDesc* description = ibus_bus_get_global_engine(bus_);
  if (!description) return std::nullopt;
  std::string name = ibus_engine_desc_get_name(description);
  g_object_unref(description);
  return name;
}

bool IBusDaemon::setGlobalEngine(const std::string& engine) {
  return ibus_bus_set_global_engine(bus_, engine.c_str());
}

bool IBusDaemon::listsEngine(const std::string& engine) {
  return IBusInputSourceRegistry::listsEngine(ibus_bus_get_connection(bus_), engine, std::chrono::seconds(2))
      .value_or(false);
}

std::string IBusDaemon::focusedInputContext() {
  gchar* path = ibus_bus_current_input_context(bus_);
  std::string focused = path ? path : "";
  g_free(path);
  return focused;
}

bool IBusDaemon::waitForFocusedInputContextOtherThan(const std::string& previous, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (auto focused = focusedInputContext(); !focused.empty() && focused != previous) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool IBusDaemon::waitForGlobalEngine(const std::string& engine, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (globalEngine() == engine) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::vector<std::int32_t> helpersWithoutWatchdogs(const std::vector<RunningApplication>& running) {
  std::set<std::int32_t> all;
  for (const auto& application : running) all.insert(application.processIdentifier);
  std::vector<std::int32_t> helpers;
  for (auto pid : all) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::int32_t parent = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("PPid:", 0) == 0) parent = std::stoi(line.substr(5));
    if (!all.contains(parent)) helpers.push_back(pid);
  }
  return helpers;
}

std::vector<RunningApplication> onThisSessionBus(std::vector<RunningApplication> running) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return running;
  const std::string wanted = std::string("DBUS_SESSION_BUS_ADDRESS=") + bus;
  std::erase_if(running, [&](const RunningApplication& application) {
    std::ifstream environment("/proc/" + std::to_string(application.processIdentifier) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(environment, entry, '\0');)
      if (entry == wanted) return false;
    return true;
  });
  return running;
}

}  // namespace kiv::testing
