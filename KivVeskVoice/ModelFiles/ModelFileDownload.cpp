#include "KivVeskVoice/ModelFiles/ModelFileDownload.h"

#include "common/PrivateFiles.h"
#include "platform/URLComponents.h"
#include "platform/linux/CurlDownloadSession.h"

#include <algorithm>
#include <limits>

namespace kiv {

namespace fs = std::filesystem;

std::expected<std::optional<std::int64_t>, FileError> volumeFreeSpace(const fs::path& folder) {
  auto bytes = availableSpace(folder);
  if (!bytes) return std::unexpected(bytes.error());
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(*bytes, limit));
}

std::unique_ptr<DownloadSession> makeCurlDownloadSession(Executor& main, DownloadDelegate& delegate,
                                                         DownloadConfiguration configuration) {
  return std::make_unique<CurlDownloadSession>(main, delegate, std::move(configuration));
}

ModelFileDownload::ModelFileDownload(Executor& main, fs::path modelsDirectory, ModelFreeSpaceReader freeSpace,
                                     ModelDownloadSessionFactory makeDownloadSession)
    : main_(main),
      modelsDirectory_(std::move(modelsDirectory)),
      freeSpace_(freeSpace ? std::move(freeSpace) : ModelFreeSpaceReader(volumeFreeSpace)),
      makeDownloadSession_(makeDownloadSession ? std::move(makeDownloadSession)
                                               : ModelDownloadSessionFactory(makeCurlDownloadSession)) {}

ModelFileDownload::~ModelFileDownload() {
  *alive_ = false;
  alive_.reset();
  session_.reset();  // stops the transfer without further callbacks
}

std::expected<void, ModelFileFailure> ModelFileDownload::start(ModelDownloadRequest request, Events events) {
  if (task_) return std::unexpected(ModelFileFailure::AlreadyDownloading{});
  if (auto prepared = createPrivateDirectory(modelsDirectory_); !prepared)
    return std::unexpected(fileSystemFailure(prepared.error(), ModelFileFailure::FolderUnavailable{}));
  auto capacity = freeSpace_(modelsDirectory_);
  if (!capacity) return std::unexpected(fileSystemFailure(capacity.error(), ModelFileFailure::FolderUnavailable{}));
  constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
  const std::int64_t required = request.expectedByteCount > maximum - kFreeSpaceMargin
                                    ? maximum
                                    : request.expectedByteCount + kFreeSpaceMargin;
  const std::int64_t available = capacity->value_or(0);
  if (available != 0 && available < required)
    return std::unexpected(ModelFileFailure::InsufficientDiskSpace{required, available});

  request_ = std::move(request);
  events_ = std::move(events);
  removeStagingFile();
  if (!session_) {
    DownloadConfiguration configuration;
    configuration.requestTimeout = kStallTimeout;
    configuration.resourceTimeout = std::chrono::seconds(21600);
    configuration.waitsForConnectivity = false;
    configuration.temporaryDirectory = modelsDirectory_;  // so the hand-over is a rename
    session_ = makeDownloadSession_(main_, *this, std::move(configuration));
  }
  task_ = session_->downloadTask(request_.url);
  ++serial_;
  task_->resume();
  return {};
}

void ModelFileDownload::cancel() {
  if (task_) task_->cancel();
  task_.reset();
}

void ModelFileDownload::removeStagingFile() {
  std::error_code ignored;
  fs::remove(request_.stagingFile, ignored);
}

void ModelFileDownload::fail(ModelFileFailure failure) {
  task_.reset();
  auto failed = events_.failed;  // the event may start the next download
  if (failed) failed(std::move(failure));
}

void ModelFileDownload::didWriteData(DownloadTask& task, std::int64_t, std::int64_t totalBytesWritten,
                                     std::int64_t totalBytesExpected) {
  if (!isCurrentTask(task)) return;
  main_.post([alive = std::weak_ptr<bool>(alive_), this, serial = serial_, totalBytesWritten, totalBytesExpected] {
    if (alive.lock()) handleProgress(serial, totalBytesWritten, totalBytesExpected);
  });
}

void ModelFileDownload::handleProgress(std::uint64_t serial, std::int64_t written, std::int64_t expected) {
  if (!task_ || serial != serial_) return;
  // An announced length counts as soon as it is known: a larger file is stopped at once.
  if (written > request_.expectedByteCount || expected > request_.expectedByteCount) {
    task_->cancel();
    removeStagingFile();
    return fail(ModelFileFailure::InvalidFileSize{request_.expectedByteCount, std::max(written, expected)});
  }
  auto progress = events_.progress;
  if (progress) progress(written, expected);
}

bool ModelFileDownload::willPerformRedirection(DownloadTask&, int, const std::string& newURL) {
  // Any host may serve the file (the pinned size and digest decide), but only over https.
  auto url = URLComponents::parse(newURL);
  return url && url->scheme == "https";
}

void ModelFileDownload::didFinishDownloading(DownloadTask& task, const fs::path& location) {
  // The session deletes `location` when this returns, so everything happens now.
  if (!isCurrentTask(task)) return;
  if (auto prepared = createPrivateDirectory(modelsDirectory_); !prepared)
    return fail(fileSystemFailure(prepared.error(), ModelFileFailure::FolderUnavailable{}));
  removeStagingFile();
  if (auto moved = moveFile(location, request_.stagingFile); !moved)
    return fail(fileSystemFailure(moved.error(), ModelFileFailure::NotSaved{}));
  if (auto mode = setPrivateFileMode(request_.stagingFile); !mode)
    return fail(fileSystemFailure(mode.error(), ModelFileFailure::NotSaved{}));
  task_.reset();  // its completion no longer concerns anyone
  auto delivered = events_.delivered;
  if (delivered) delivered(request_.stagingFile);
}

void ModelFileDownload::didComplete(DownloadTask& task, const std::optional<DownloadError>& error) {
  main_.post([alive = std::weak_ptr<bool>(alive_), this, wasCurrent = isCurrentTask(task), serial = serial_, error] {
    if (alive.lock()) handleCompletion(wasCurrent, serial, error);
  });
}

void ModelFileDownload::handleCompletion(bool wasCurrent, std::uint64_t serial, std::optional<DownloadError> error) {
  const bool isCurrent = wasCurrent && task_ && serial == serial_;
  // Not current: cancelled, stopped for its size, or its file was handed over and moved on.
  if (!isCurrent) return;
  if (error && error->code == DownloadErrorCode::cancelled) {
    task_.reset();  // over; whoever cancelled it reports
    return;
  }
  if (error) return fail(downloadFailure(*error, kStallTimeout));
  fail(ModelFileFailure::DownloadProducedNoFile{});
}

}  // namespace kiv
