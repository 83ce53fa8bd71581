#include "platform/sim/SimulatedDownloadSession.h"

#include "common/PrivateFiles.h"

namespace kiv {

namespace fs = std::filesystem;

SimulatedDownloadSession::SimulatedDownloadSession(Executor& main, DownloadDelegate& delegate, fs::path folder)
    : main_(main), delegate_(delegate), folder_(folder.empty() ? fs::temp_directory_path() : std::move(folder)) {}

SimulatedDownloadSession::~SimulatedDownloadSession() { *alive_ = false; }

template <class Fn>
void SimulatedDownloadSession::post(Fn fn) {
  main_.post([alive = alive_, fn = std::move(fn)]() mutable {
    if (*alive) fn();
  });
}

std::shared_ptr<DownloadTask> SimulatedDownloadSession::downloadTask(const std::string& url) {
  auto task = std::shared_ptr<Task>(new Task(*this, url));
  tasks_.push_back(task);
  return task;
}

void SimulatedDownloadSession::Task::cancel() {
  ++cancelCount_;
  if (cancelCount_ == 1 && session_->reportsCancellation_)
    session_->complete(*this, makeDownloadError(DownloadErrorCode::cancelled));
}

void SimulatedDownloadSession::setStatusCode(Task& task, int status) {
  post([&task, status] { task.status_ = status; });
}

void SimulatedDownloadSession::progress(Task& task, std::int64_t written, std::int64_t total, std::int64_t expected) {
  post([this, &task, written, total, expected] { delegate_.didWriteData(task, written, total, expected); });
}

void SimulatedDownloadSession::redirect(Task& task, int status, std::string newURL,
                                        std::shared_ptr<std::optional<bool>> decision) {
  post([this, &task, status, newURL = std::move(newURL), decision] {
    bool follow = delegate_.willPerformRedirection(task, status, newURL);
    if (decision) *decision = follow;
  });
}

void SimulatedDownloadSession::deliverFile(Task& task, std::string content) {
  fs::path location = folder_ / (".simulated-download-" + std::to_string(++fileCounter_));
  post([this, &task, location, content = std::move(content)] {
    if (!writeFileAtomically(location, content)) return;
    delegate_.didFinishDownloading(task, location);
    std::error_code ec;
    fs::remove(location, ec);
  });
}

void SimulatedDownloadSession::complete(Task& task, std::optional<DownloadError> error) {
  post([this, &task, error = std::move(error)] { delegate_.didComplete(task, error); });
}

}  // namespace kiv
