#pragma once
// A download session that a test scripts by hand: it records the tasks made and what was done
// to them, and delivers exactly the events the test asks for, through the main executor, in
// order. Nothing is checked against the task's state, so a test can also script the late
// reports a real transfer may still make after a cancellation.
#include "platform/DownloadSession.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace kiv {

class SimulatedDownloadSession final : public DownloadSession {
 public:
  class Task final : public DownloadTask {
   public:
    const std::string& originalURL() const override { return url_; }
    std::optional<int> statusCode() const override { return status_; }
    void resume() override { ++resumeCount_; }
    void cancel() override;

    int resumeCount() const { return resumeCount_; }
    int cancelCount() const { return cancelCount_; }

   private:
    friend class SimulatedDownloadSession;
    Task(SimulatedDownloadSession& session, std::string url) : session_(&session), url_(std::move(url)) {}
    SimulatedDownloadSession* session_;
    std::string url_;
    std::optional<int> status_;
    int resumeCount_ = 0;
    int cancelCount_ = 0;
  };

  // Delivered files are written to `folder` (the system's temporary folder when empty).
  SimulatedDownloadSession(Executor& main, DownloadDelegate& delegate, std::filesystem::path folder = {});
  ~SimulatedDownloadSession() override;

  std::shared_ptr<DownloadTask> downloadTask(const std::string& url) override;

  const std::vector<std::shared_ptr<Task>>& tasks() const { return tasks_; }

  // Scripted events, each posted to the main executor.
  void setStatusCode(Task& task, int status);
  void progress(Task& task, std::int64_t bytesWritten, std::int64_t totalWritten, std::int64_t totalExpected);
  // `decision` receives what the delegate answered.
  void redirect(Task& task, int status, std::string newURL, std::shared_ptr<std::optional<bool>> decision = {});
  // Writes `content` to a temporary file, hands it over, and deletes it afterwards.
  void deliverFile(Task& task, std::string content);
  void complete(Task& task, std::optional<DownloadError> error = std::nullopt);
  // Whether a cancelled task reports its cancellation by itself, as a real session does.
  void setReportsCancellation(bool reports) { reportsCancellation_ = reports; }

 private:
  template <class Fn>
  void post(Fn fn);

  Executor& main_;
  DownloadDelegate& delegate_;
  std::filesystem::path folder_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::shared_ptr<Task>> tasks_;
  bool reportsCancellation_ = true;
  int fileCounter_ = 0;
};

}  // namespace kiv
