// A stand-in for the speech worker whose behaviour each request scripts through its engine
// name ("command" or "command:argument"). It appends every request line it reads to
// "requests.log" in the request's model directory, so tests can see exactly what was sent.
//   text:T        reply with text T            bare         reply with the id alone
//   nulls         text and error both null     error:E      reply with error E (may be empty)
//   both          reply with text and error    silent       never reply, keep running
//   split         the reply in three writes    double       two reply lines in one write
//   case          the id in lower case         blank        a lone line feed
//   fill:N        N bytes without a line feed  exitlater    reply, then exit 0 while idle
//   exitnow       exit 0 without a reply       closeoutput  close the output, keep running
//   report        reply with the environment and open descriptors as text
//   dropnext      reply, then exit after the first bytes of the next request
// Any other engine name (the real ones, "parakeet" or "standard") runs the script held by the
// file "scripted-asr-command" in $HOME, read anew for every request; without that file the
// reply is an error.
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

extern char** environ;

namespace {

void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::string reply(const nlohmann::json& object) { return object.dump() + "\n"; }

std::string report() {
  std::string text;
  for (char** e = environ; *e; ++e) text += std::string("env ") + *e + "\n";
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(fds);
    while (dirent* entry = ::readdir(fds)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || std::stoi(name) == own) continue;
      text += "fd " + name + "\n";
    }
    ::closedir(fds);
  }
  return text;
}

}  // namespace

int main() {
  std::string line;
  bool dropNext = false;
  while (true) {
    if (dropNext) {
      char first[16];
      [[maybe_unused]] const ssize_t n = ::read(0, first, sizeof first);
      return 0;
    }
    if (!std::getline(std::cin, line)) return 0;
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) return 2;
    const std::string id = request.value("id", "");
    const std::string engine = request.value("engine", "");
    const std::string directory = request.value("modelDirectory", "");
    std::ofstream(directory + "/requests.log", std::ios::app) << line << "\n";

    std::string script = engine;
    const std::string known[] = {"text", "bare", "nulls", "error", "both", "silent", "split", "double", "case",
                                 "blank", "fill", "exitlater", "exitnow", "closeoutput", "report", "dropnext"};
    if (std::find(std::begin(known), std::end(known), engine.substr(0, engine.find(':'))) == std::end(known)) {
      const char* home = std::getenv("HOME");
      std::ifstream file(std::string(home ? home : "") + "/scripted-asr-command");
      if (file) script.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const std::size_t colon = script.find(':');
    const std::string command = script.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : script.substr(colon + 1);

    if (command == "text") {
      writeAll(reply({{"id", id}, {"text", argument}}));
    } else if (command == "bare") {
      writeAll(reply({{"id", id}}));
    } else if (command == "nulls") {
      writeAll(reply({{"id", id}, {"text", nullptr}, {"error", nullptr}, {"extra", 1}}));
    } else if (command == "error") {
      writeAll(reply({{"id", id}, {"error", argument}}));
    } else if (command == "both") {
      writeAll(reply({{"id", id}, {"text", "partial"}, {"error", "model missing"}}));
    } else if (command == "silent") {
    } else if (command == "split") {
      const std::string whole = reply({{"id", id}, {"text", "joined reply"}});
      writeAll(whole.substr(0, 5));
      pause(30);
      writeAll(whole.substr(5, 20));
      pause(30);
      writeAll(whole.substr(25));
    } else if (command == "double") {
      writeAll(reply({{"id", id}, {"text", "first"}}) + reply({{"id", id}, {"text", "second"}}));
    } else if (command == "case") {
      std::string lower = id;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      writeAll(reply({{"id", lower}, {"text", "x"}}));
    } else if (command == "blank") {
      writeAll("\n");
    } else if (command == "fill") {
      writeAll(std::string(std::stoul(argument), 'x'));
    } else if (command == "exitlater") {
      writeAll(reply({{"id", id}, {"text", "done"}}));
      pause(100);
      return 0;
    } else if (command == "exitnow") {
      return 0;
    } else if (command == "closeoutput") {
      ::close(1);
    } else if (command == "report") {
      writeAll(reply({{"id", id}, {"text", report()}}));
    } else if (command == "dropnext") {
      writeAll(reply({{"id", id}, {"text", "ok"}}));
      dropNext = true;
    } else {
      writeAll(reply({{"id", id}, {"error", "unknown engine"}}));
    }
  }
}
