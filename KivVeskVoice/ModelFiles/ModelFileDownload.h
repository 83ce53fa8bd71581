#pragma once
// The download of one pinned model file into a private staging file. Before a transfer starts
// the models folder is made (0700) and the volume must hold the file plus a margin; while it
// runs, a transfer that announces or writes more than the pinned size is stopped at once; a
// redirect is followed only to https (to any host: the size and digest decide what is taken);
// the delivered file is moved to the staging name (0600) before the session deletes it. What
// comes next (the check and the publication) is the owner's.
//
// Lives on the main executor: every operation and event runs there. One transfer at a time; a
// cancelled one reports nothing more.
#include "KivVeskVoice/ModelFiles/ModelFileFailure.h"
#include "common/Executor.h"
#include "common/FileError.h"
#include "platform/DownloadSession.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv {

// Bytes available for important use on the volume that holds `folder`; no value when the
// volume reports none.
using ModelFreeSpaceReader =
    std::function<std::expected<std::optional<std::int64_t>, FileError>(const std::filesystem::path& folder)>;
// Makes the download session on the first download. `configuration` is the download's own.
using ModelDownloadSessionFactory = std::function<std::unique_ptr<DownloadSession>(
    Executor& main, DownloadDelegate& delegate, DownloadConfiguration configuration)>;

// The defaults of both: the volume's own free space, and HTTPS over libcurl.
std::expected<std::optional<std::int64_t>, FileError> volumeFreeSpace(const std::filesystem::path& folder);
std::unique_ptr<DownloadSession> makeCurlDownloadSession(Executor& main, DownloadDelegate& delegate,
                                                         DownloadConfiguration configuration);

struct ModelDownloadRequest {
  std::string url;
  std::int64_t expectedByteCount = 0;
  std::filesystem::path stagingFile;  // in the models folder
};

class ModelFileDownload final : public DownloadDelegate {
 public:
  // Free space needed beyond the file itself before a download starts (768 MiB).
  static constexpr std::int64_t kFreeSpaceMargin = 805'306'368;
  // A transfer from which no byte (nor the connection, nor the response head) arrives for this
  // long fails. A name that does not resolve, a refused connection and a failed TLS handshake
  // fail at once: there is no waiting for the network to come back, since nothing on this
  // desktop tells the program when it does, and the user would see a bar that never moves.
  static constexpr std::chrono::seconds kStallTimeout{30};

  struct Events {
    // Bytes written so far and the length the server announced (0 or less: none), both within
    // the pinned size.
    std::function<void(std::int64_t written, std::int64_t announced)> progress;
    // The transfer is over: too large (stopped, staging file removed), a transfer error other
    // than cancellation (see downloadFailure), no file delivered, or the delivered file could
    // not be staged.
    std::function<void(ModelFileFailure)> failed;
    // The transfer is over and its file waits at the staging name, 0600. Not proof of a whole
    // or right file: the owner checks its size and digest.
    std::function<void(const std::filesystem::path& stagingFile)> delivered;
  };

  // The session is made on the first start, with `modelsDirectory` as its temporary folder so
  // that the hand-over is a rename. `main` must outlive the download.
  ModelFileDownload(Executor& main, std::filesystem::path modelsDirectory, ModelFreeSpaceReader freeSpace = {},
                    ModelDownloadSessionFactory makeDownloadSession = {});
  // Stops a running transfer without further events.
  ~ModelFileDownload() override;
  ModelFileDownload(const ModelFileDownload&) = delete;
  ModelFileDownload& operator=(const ModelFileDownload&) = delete;

  // Makes the models folder, tests the free space (a volume that reports none, or 0, does not
  // block: the size check still guards the file), removes a leftover staging file and starts
  // the transfer. Does nothing but fail while a transfer runs.
  std::expected<void, ModelFileFailure> start(ModelDownloadRequest request, Events events);
  // Stops the transfer; no event follows. Does nothing when none runs.
  void cancel();
  bool isRunning() const { return task_ != nullptr; }

  // DownloadDelegate: the session reports on the main executor.
  void didWriteData(DownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                    std::int64_t totalBytesExpected) override;
  bool willPerformRedirection(DownloadTask& task, int statusCode, const std::string& newURL) override;
  void didFinishDownloading(DownloadTask& task, const std::filesystem::path& location) override;
  void didComplete(DownloadTask& task, const std::optional<DownloadError>& error) override;

 private:
  bool isCurrentTask(const DownloadTask& task) const { return task_ && task_.get() == &task; }
  void fail(ModelFileFailure failure);
  void removeStagingFile();
  // Report handling, posted by the callbacks so that it runs after they return.
  void handleProgress(std::uint64_t serial, std::int64_t written, std::int64_t expected);
  void handleCompletion(bool wasCurrent, std::uint64_t serial, std::optional<DownloadError> error);

  Executor& main_;
  std::filesystem::path modelsDirectory_;
  ModelFreeSpaceReader freeSpace_;
  ModelDownloadSessionFactory makeDownloadSession_;

  ModelDownloadRequest request_;
  Events events_;
  std::shared_ptr<DownloadTask> task_;
  std::uint64_t serial_ = 0;  // tells the current task's reports from earlier ones

  // Work posted to the main executor checks this first: the download may be gone by then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Declared last: destroyed first, so no session callback reaches a half-destroyed object.
  std::unique_ptr<DownloadSession> session_;
};

}  // namespace kiv
