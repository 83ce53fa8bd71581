#pragma once
// Downloads of single files over HTTP(S), in the manner of a URL session's download tasks:
// each task GETs one URL into a temporary file, reports progress, asks its delegate about
// every redirect, and hands the delivered file to the delegate, which must move it away before
// the callback returns (the file is deleted afterwards). Every task ends with exactly one
// didComplete. All of this happens on the main executor: tasks are created, resumed and
// cancelled there, and every delegate callback runs there.
//
// The rules of what to accept (https-only redirects, size guards, staging names) belong to the
// callers; this layer only reports.
//
// A delivered file is not proof of a whole body. When the response announces no length (no
// Content-Length and no chunked framing: the body runs until the connection closes), a
// connection cut mid-body looks like the end of the body, even over HTTPS when the peer closes
// without its close_notify: the task hands over what arrived and completes without error, and
// the session cannot know better. A body longer than the announced length is cut at that
// length and delivered. So every caller that publishes a downloaded file checks, before
// publishing, the HTTP status (statusCode()), the exact expected size and the SHA-256 of what
// it was handed.
#include "common/Executor.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

enum class DownloadErrorCode {
  cancelled,
  timedOut,
  badURL,
  unsupportedURL,
  cannotFindHost,
  cannotConnectToHost,
  secureConnectionFailed,
  networkConnectionLost,
  badServerResponse,
  tooManyRedirects,
  cannotWriteToFile,
  unknown,
};

struct DownloadError {
  DownloadErrorCode code = DownloadErrorCode::unknown;
  std::string description;  // the transfer layer's own sentence
  // The system's error code behind a file that could not be written (ENOSPC for a full disk);
  // 0 when there is none.
  int systemError = 0;
  bool operator==(const DownloadError&) const = default;
};

DownloadError makeDownloadError(DownloadErrorCode code);

// Tests only: a connection to `host`:`port` goes to `toHost`:`toPort` instead, while the URL
// (and so the certificate check) still names `host`. Lets port-less https URLs reach a
// loopback server.
struct DownloadConnectTo {
  std::string host;
  int port = 443;
  std::string toHost = "127.0.0.1";
  int toPort = 0;
  bool operator==(const DownloadConnectTo&) const = default;
};

struct DownloadConfiguration {
  // The longest wait for the response or for more of its data; every arrival restarts it.
  Executor::Duration requestTimeout = std::chrono::seconds(60);
  // The longest a whole task may take, waiting for connectivity included.
  Executor::Duration resourceTimeout = std::chrono::hours(24 * 7);
  // When the host cannot be reached at all, wait and try again (until the resource time-out)
  // instead of failing at once.
  bool waitsForConnectivity = false;
  Executor::Duration connectivityRetryInterval = std::chrono::seconds(2);
  // Where delivered files are written before they are handed over; the system's temporary
  // folder when empty. Choose the caller's own volume to make the hand-over a rename.
  std::filesystem::path temporaryDirectory;
  std::string userAgent = "KivVoice";
  // Tests only: trust the certificate authorities in this PEM file instead of the system's.
  // Certificate and host name verification stay on either way.
  std::filesystem::path trustedCertificateAuthoritiesForTesting;
  std::vector<DownloadConnectTo> connectToForTesting;
};

class DownloadTask {
 public:
  virtual ~DownloadTask() = default;

  virtual const std::string& originalURL() const = 0;
  // Status code of the latest response whose headers have arrived.
  virtual std::optional<int> statusCode() const = 0;

  // Starts the transfer; a second call does nothing.
  virtual void resume() = 0;
  // Stops the transfer; the delegate then hears only didComplete with `cancelled`. Does
  // nothing once the file has been handed over (the task then completes without error) or the
  // task has completed.
  virtual void cancel() = 0;
};

class DownloadDelegate {
 public:
  virtual ~DownloadDelegate() = default;

  // `totalBytesExpected` is the announced length of the response, or -1 when none was given.
  virtual void didWriteData(DownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                            std::int64_t totalBytesExpected) = 0;
  // Returns whether to follow. A redirect that is not followed ends the task with the
  // redirect response's own body as the delivered file.
  virtual bool willPerformRedirection(DownloadTask& task, int statusCode, const std::string& newURL) = 0;
  // `location` is deleted when this returns. The task has succeeded from here on: no cancel or
  // time-out turns it into a failure, and didComplete follows without an error.
  virtual void didFinishDownloading(DownloadTask& task, const std::filesystem::path& location) = 0;
  // No error: the file was delivered. Any status code counts as delivered; check statusCode(),
  // and the size and hash as said above.
  virtual void didComplete(DownloadTask& task, const std::optional<DownloadError>& error) = 0;
  // The host could not be reached and the task waits for connectivity.
  virtual void isWaitingForConnectivity(DownloadTask&) {}
};

class DownloadSession {
 public:
  // Destroying a session stops its tasks without further callbacks.
  virtual ~DownloadSession() = default;
  // A suspended task for a plain GET of `url`.
  virtual std::shared_ptr<DownloadTask> downloadTask(const std::string& url) = 0;
};

}  // namespace kiv
