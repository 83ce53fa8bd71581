#pragma once
// A real HTTPS download session that passes every report on to its delegate and counts the
// task ends, so that a test can wait for reports that must change nothing.
#include "platform/linux/CurlDownloadSession.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kiv::testing {

class CountingDownloadSession final : public DownloadSession {
 public:
  CountingDownloadSession(Executor& main, DownloadDelegate& target, DownloadConfiguration configuration)
      : forward_(target), session_(main, forward_, std::move(configuration)) {}
  std::shared_ptr<DownloadTask> downloadTask(const std::string& url) override { return session_.downloadTask(url); }
  int completions() const { return forward_.completions; }

 private:
  struct Forward final : DownloadDelegate {
    explicit Forward(DownloadDelegate& t) : target(t) {}
    void didWriteData(DownloadTask& t, std::int64_t a, std::int64_t b, std::int64_t c) override {
      target.didWriteData(t, a, b, c);
    }
    bool willPerformRedirection(DownloadTask& t, int s, const std::string& u) override {
      return target.willPerformRedirection(t, s, u);
    }
    void didFinishDownloading(DownloadTask& t, const std::filesystem::path& l) override {
      target.didFinishDownloading(t, l);
    }
    void didComplete(DownloadTask& t, const std::optional<DownloadError>& e) override {
      ++completions;
      target.didComplete(t, e);
    }
    DownloadDelegate& target;
    int completions = 0;
  };
  Forward forward_;
  CurlDownloadSession session_;
};

}  // namespace kiv::testing
