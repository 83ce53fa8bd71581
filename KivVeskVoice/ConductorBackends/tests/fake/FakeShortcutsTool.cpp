// A stand-in for the Shortcuts tool, started by the runner's tests. The Shortcut's name (the
// second argument) chooses what it does; it appends what it saw (arguments, its standard
// input, working directory) as JSON lines to the file named by KIV_FAKE_SHORTCUTS_RECORD.
//   "exit N"      reads all its input, then exits with status N
//   "signal"      reads all its input, then dies by SIGUSR1
//   "noread"      exits 0 at once without reading
//   "ignoreterm"  ignores SIGTERM and never ends by itself
//   "slow"        reads its input, waits 300 ms, then exits 0
//   anything else reads all its input, then exits 0
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void record(nlohmann::json line) {
  const char* path = std::getenv("KIV_FAKE_SHORTCUTS_RECORD");
  if (!path) return;
  line["pid"] = ::getpid();
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// Reads standard input to its end and records it with the arguments.
void recordStart(int argc, char** argv, bool readsInput) {
  nlohmann::json line;
  line["event"] = "start";
  line["arguments"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) line["arguments"].push_back(argv[i]);
  struct stat info {};
  line["input"] = ::fstat(0, &info) == 0 && S_ISSOCK(info.st_mode) ? "socket"
                  : S_ISCHR(info.st_mode)                         ? "device"
                                                                  : "other";
  char cwd[4096];
  line["cwd"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  if (readsInput) {
    std::string input;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(0, buffer, sizeof buffer)) > 0) input.append(buffer, static_cast<std::size_t>(n));
    line["stdin"] = input;
    line["eof"] = n == 0;
  }
  record(line);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 2 ? argv[2] : "";
  if (name == "noread") {
    recordStart(argc, argv, false);
    return 0;
  }
  if (name == "ignoreterm") {
    ::signal(SIGTERM, SIG_IGN);
    recordStart(argc, argv, true);
    for (;;) ::pause();
  }
  recordStart(argc, argv, true);
  if (name.rfind("exit ", 0) == 0) return std::atoi(name.c_str() + 5);
  if (name == "signal") ::raise(SIGUSR1);
  if (name == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
  record({{"event", "end"}});
  return 0;
}
