#pragma once
// A stand-in for the desktop's opener: an "xdg-open" script in a private folder put first on
// PATH for the life of this object. It writes one line per argument it was given, then marks
// that it has finished.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kiv::testsupport {

class XdgOpenStandIn {
 public:
  XdgOpenStandIn() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-xdg-open-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    std::ofstream script(folder_ / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (folder_ / "arguments").string()
           << "'; done\ntouch '" << (folder_ / "done").string() << "'\n";
    script.close();
    ::chmod((folder_ / "xdg-open").c_str(), 0700);
    ::setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
  }
  ~XdgOpenStandIn() {
    ::setenv("PATH", savedPath_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  XdgOpenStandIn(const XdgOpenStandIn&) = delete;
  XdgOpenStandIn& operator=(const XdgOpenStandIn&) = delete;

  bool wasStarted() const { return std::filesystem::exists(folder_ / "arguments"); }
  bool hasFinished() const { return std::filesystem::exists(folder_ / "done"); }
  std::vector<std::string> arguments() const {
    std::ifstream in(folder_ / "arguments");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path folder_;
  std::string savedPath_;
};

}  // namespace kiv::testsupport
