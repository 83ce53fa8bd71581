#pragma once
// Download tasks over libcurl. Each running task has its own worker thread and connection;
// the worker reports to the main executor, and the main executor keeps the time-outs, on its
// own monotonic clock. The session is ephemeral: no cookies, no cache, no stored credentials.
// Only http and https URLs are fetched; certificates and host names are always verified.
#include "platform/DownloadSession.h"

#include <memory>
#include <string_view>

namespace kiv {

class CurlDownloadSession final : public DownloadSession {
 public:
  // A transfer writes to this prefix and six random letters or digits in the temporary folder.
  static constexpr std::string_view kTemporaryFilePrefix = ".kivvoice-download-";

  // `main` and `delegate` must outlive the session.
  CurlDownloadSession(Executor& main, DownloadDelegate& delegate, DownloadConfiguration configuration = {});
  ~CurlDownloadSession() override;

  std::shared_ptr<DownloadTask> downloadTask(const std::string& url) override;

  struct Shared;
  class Task;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kiv
