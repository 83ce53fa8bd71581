#include "testsupport/PulseAudioTestServer.h"

#include "platform/linux/PulseAudioIntrospection.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv::testing {
namespace {

// Runs a program with the environment given on top of ours; returns its process id.
pid_t launchTool(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                 const std::filesystem::path& output) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& extra : extraEnvironment)
      if (entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1)) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + arguments[0]);
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PulseAudioTestServer::PulseAudioTestServer() {
  char pattern[] = "/tmp/kiv-pulse-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make the PulseAudio test folder");
  folder_ = pattern;
  for (const char* sub : {"xdg", "home", "config"}) std::filesystem::create_directories(folder_ / sub);
  chmod((folder_ / "xdg").c_str(), 0700);
  socket_ = folder_ / "native";
  const std::filesystem::path script = folder_ / "server.pa";
  {
    std::ofstream file(script);
    file << "load-module module-native-protocol-unix socket=" << socket_.string() << " auth-anonymous=1\n"
         << "load-module module-null-sink sink_name=" << sinkName() << " rate=48000 channels=2 format=s16le\n"
         << "set-default-sink " << sinkName() << "\n"
         << "set-default-source " << sinkName() << ".monitor\n";
  }
  launch();
}

void PulseAudioTestServer::launch() {
  const std::filesystem::path script = folder_ / "server.pa";
  pid_ = launchTool({"pulseaudio", "-n", "-F", script.string(), "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--disallow-exit", "--log-target=stderr"},
                    {"XDG_RUNTIME_DIR=" + (folder_ / "xdg").string(), "HOME=" + (folder_ / "home").string(),
                     "XDG_CONFIG_HOME=" + (folder_ / "config").string()},
                    folder_ / "server.log");

  // Ready once it answers on its socket, with the sink's monitor as the default source.
  const PulseAudioIntrospection introspection(serverAddress(), std::chrono::milliseconds(500));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    auto info = introspection.serverInfo();
    if (info && info->defaultSourceName == sinkName() + ".monitor") return;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream log(folder_ / "server.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  shutdown();
  throw std::runtime_error("the PulseAudio test server did not start: " + text);
}

PulseAudioTestServer::~PulseAudioTestServer() { shutdown(); }

void PulseAudioTestServer::restart() {
  stop();
  // The old server's socket file stays behind; the new one takes its place.
  std::error_code ignored;
  std::filesystem::remove(socket_, ignored);
  launch();
}

void PulseAudioTestServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitFor(pid_);
    pid_ = -1;
  }
}

void PulseAudioTestServer::shutdown() {
  stop();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

void PulseAudioTestServer::play(const std::filesystem::path& wav) const {
  const pid_t player = launchTool({"paplay", "-d", sinkName(), wav.string()},
                                  {"PULSE_SERVER=" + serverAddress(), "HOME=" + (folder_ / "home").string(),
                                   "XDG_RUNTIME_DIR=" + (folder_ / "xdg").string()},
                                  folder_ / "paplay.log");
  if (waitFor(player) != 0) throw std::runtime_error("paplay failed");
}

std::string PulseAudioTestServer::pactl(const std::vector<std::string>& arguments) const {
  const auto log = folder_ / "pactl.log";
  std::error_code ignored;
  const auto start = std::filesystem::exists(log) ? std::filesystem::file_size(log, ignored) : 0;
  std::vector<std::string> command{"pactl"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t tool = launchTool(command,
                                {"PULSE_SERVER=" + serverAddress(), "HOME=" + (folder_ / "home").string(),
                                 "XDG_RUNTIME_DIR=" + (folder_ / "xdg").string()},
                                log);
  const int status = waitFor(tool);
  std::ifstream output(log);
  output.seekg(static_cast<std::streamoff>(start));
  const std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  if (status != 0) throw std::runtime_error("pactl " + (arguments.empty() ? "" : arguments[0]) + " failed: " + text);
  return text;
}

std::filesystem::path PulseAudioTestServer::speak(const std::string& text, const std::string& name) const {
  const std::filesystem::path wav = folder_ / name;
  const pid_t voice = launchTool({"espeak-ng", "-w", wav.string(), text}, {}, folder_ / "espeak.log");
  if (waitFor(voice) != 0) throw std::runtime_error("espeak-ng failed");
  return wav;
}

}  // namespace kiv::testing
