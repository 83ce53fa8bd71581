#include "testsupport/TargetWindow.h"

#include "testsupport/DesktopSession.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace kiv::testing {

TargetWindow::TargetWindow(bool exposeAccessibility, Toolkit toolkit, std::vector<std::string> arguments) {
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) == 0 || std::strncmp(*e, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=", 33) == 0)
      continue;
    environment.emplace_back(*e);
  }
  // A Wayland desktop of the test's (WAYLAND_DISPLAY without DISPLAY) gets a native window.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  const bool native = wayland && *wayland && !(x11 && *x11);
  environment.emplace_back(native ? "QT_QPA_PLATFORM=wayland" : "QT_QPA_PLATFORM=xcb");
  if (exposeAccessibility) environment.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
  if (toolkit == Toolkit::gtk3) environment.emplace_back("GDK_BACKEND=x11");
  if (toolkit == Toolkit::gtk4) environment.emplace_back(native ? "GDK_BACKEND=wayland" : "GDK_BACKEND=x11");
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = toolkit == Toolkit::qt ? KIV_TARGET_WINDOW_PROGRAM : "/usr/bin/python3";
  if (toolkit == Toolkit::gtk3) arguments.insert(arguments.begin(), KIV_GTK3_TARGET_WINDOW_SCRIPT);
  if (toolkit == Toolkit::gtk4) arguments.insert(arguments.begin(), KIV_GTK4_TARGET_WINDOW_SCRIPT);
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argvList;
  for (auto& argument : arguments) argvList.push_back(argument.data());
  argvList.push_back(nullptr);
  char** argv = argvList.data();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  toWindow_ = input[1];
  fromWindow_ = output[0];
  if (failed) {
    pid_ = -1;
    throw std::runtime_error("cannot start the target window");
  }
  const std::string started = readLine();
  if (started.empty() || !nlohmann::json::parse(started, nullptr, false).value("ready", false)) {
    endProcessTree(pid_);
    pid_ = -1;
    throw std::runtime_error("the target window did not start");
  }
}

TargetWindow::~TargetWindow() {
  if (toWindow_ >= 0) close(toWindow_);
  if (fromWindow_ >= 0) close(fromWindow_);
  endProcessTree(pid_);
}

std::string TargetWindow::readLine() {
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    pollfd p{fromWindow_, POLLIN, 0};
    int ready = 0;
    for (int waited = 0; waited < 15000 && ready == 0; waited += 5) {
      ready = poll(&p, 1, 5);
      if (ready == 0 && whileWaiting_) whileWaiting_();
    }
    if (ready != 1) return {};
    char buffer[4096];
    const ssize_t count = read(fromWindow_, buffer, sizeof buffer);
    if (count <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(count));
  }
}

nlohmann::json TargetWindow::command(const nlohmann::json& request) {
  const std::string line = request.dump() + "\n";
  if (write(toWindow_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("the target window is gone");
  const std::string answer = readLine();
  auto parsed = nlohmann::json::parse(answer, nullptr, false);
  if (answer.empty() || parsed.is_discarded()) throw std::runtime_error("the target window did not answer");
  return parsed;
}

void TargetWindow::focus(const std::string& field) { command({{"cmd", "focus"}, {"field", field}}); }

void TargetWindow::addPanel() { command({{"cmd", "panel"}}); }

void TargetWindow::handFocus(const std::string& from, const std::string& to) {
  command({{"cmd", "proxy"}, {"field", from}, {"to", to}});
}

void TargetWindow::setText(const std::string& field, const std::string& text) {
  command({{"cmd", "set"}, {"field", field}, {"text", text}});
}

void TargetWindow::select(const std::string& field, int start, int length) {
  command({{"cmd", "select"}, {"field", field}, {"start", start}, {"length", length}});
}

void TargetWindow::setPasswordEcho(const std::string& field, bool password) {
  command({{"cmd", "echo"}, {"field", field}, {"password", password}});
}

void TargetWindow::setEnabled(const std::string& field, bool enabled) {
  command({{"cmd", "enable"}, {"field", field}, {"enabled", enabled}});
}

TargetWindow::FieldState TargetWindow::state(const std::string& field) {
  const auto answer = command({{"cmd", "state"}, {"field", field}});
  return {answer.value("text", ""), answer.value("selectionStart", -1), answer.value("selectionLength", -1),
          answer.value("focused", false), answer.value("undoAvailable", false)};
}

void TargetWindow::copy(const std::string& text) { command({{"cmd", "copy"}, {"text", text}}); }

std::string TargetWindow::clipboardText() { return command({{"cmd", "clipboard"}}).value("text", ""); }

void TargetWindow::busy(bool on, bool focus, int intervalMs) {
  command({{"cmd", "busy"}, {"on", on}, {"focus", focus}, {"intervalMs", intervalMs}});
}

}  // namespace kiv::testing
