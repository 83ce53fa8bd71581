#pragma once
// A download delegate for tests: it records every report, keeps the delivered file's content,
// and checks that each report arrives on the thread that created it (the main executor's).
#include "platform/DownloadSession.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing {

struct Progress {
  std::int64_t written, total, expected;
};

// Records what the session reports, and checks that every report arrives on the main thread.
class RecordingDownloadDelegate : public DownloadDelegate {
 public:
  void didWriteData(DownloadTask&, std::int64_t written, std::int64_t total, std::int64_t expected) override {
    onMain();
    progress.push_back({written, total, expected});
    events.push_back("progress");
  }
  bool willPerformRedirection(DownloadTask&, int status, const std::string& newURL) override {
    onMain();
    redirects.push_back(std::to_string(status) + " " + newURL);
    events.push_back("redirect");
    return followRedirect(newURL);
  }
  void didFinishDownloading(DownloadTask&, const std::filesystem::path& location) override {
    onMain();
    std::ifstream in(location, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    delivered = s.str();
    deliveredAt = location;
    events.push_back("file");
  }
  void didComplete(DownloadTask&, const std::optional<DownloadError>& e) override {
    onMain();
    error = e;
    ++completions;
    events.push_back("complete");
  }
  void isWaitingForConnectivity(DownloadTask&) override {
    onMain();
    events.push_back("waiting");
  }

  void onMain() { EXPECT_EQ(std::this_thread::get_id(), mainThread); }

  std::function<bool(const std::string&)> followRedirect = [](const std::string& url) {
    return url.rfind("https://", 0) == 0;
  };
  std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> events;
  std::vector<Progress> progress;
  std::vector<std::string> redirects;
  std::optional<std::string> delivered;
  std::filesystem::path deliveredAt;
  std::optional<DownloadError> error;
  int completions = 0;
};

}  // namespace kiv::testing
