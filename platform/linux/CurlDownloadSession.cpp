#include "platform/linux/CurlDownloadSession.h"

#include "common/Logger.h"
#include "platform/linux/CurlSetup.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {

namespace fs = std::filesystem;

namespace {

constexpr int kMaximumRedirects = 16;

const Logger& downloadLog() {
  static const Logger logger("Download");
  return logger;
}

DownloadErrorCode codeFor(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT: return DownloadErrorCode::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL: return DownloadErrorCode::unsupportedURL;
    case CURLE_COULDNT_RESOLVE_HOST: return DownloadErrorCode::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return DownloadErrorCode::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return DownloadErrorCode::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return DownloadErrorCode::secureConnectionFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return DownloadErrorCode::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return DownloadErrorCode::badServerResponse;
    case CURLE_WRITE_ERROR: return DownloadErrorCode::cannotWriteToFile;
    default: return DownloadErrorCode::unknown;
  }
}

}  // namespace

struct CurlDownloadSession::Shared {
  Executor& executor;
  DownloadDelegate& delegate;
  DownloadConfiguration configuration;
  bool alive = true;                           // main executor only
  std::vector<std::shared_ptr<Task>> running{};  // main executor only: resumed, not yet completed
};

class CurlDownloadSession::Task final : public DownloadTask, public std::enable_shared_from_this<Task> {
 public:
  Task(std::shared_ptr<Shared> shared, std::string url) : shared_(std::move(shared)), url_(std::move(url)) {}
  ~Task() override {
    if (thread_.joinable()) thread_.join();
  }

  const std::string& originalURL() const override { return url_; }
  std::optional<int> statusCode() const override { return status_; }

  void resume() override {
    if (phase_ != Phase::suspended) return;
    phase_ = Phase::running;
    weakSelf_ = weak_from_this();
    shared_->running.push_back(shared_from_this());
    lastActivity_ = shared_->executor.now();
    armIdleTimer(shared_->configuration.requestTimeout);
    resourceTimer_ = shared_->executor.postAfter(shared_->configuration.resourceTimeout,
                                                 [weak = weakSelf_] {
                                                   if (auto self = weak.lock()) self->abort(DownloadErrorCode::timedOut);
                                                 });
    thread_ = std::thread([this] { work(); });
  }

  void cancel() override {
    if (phase_ == Phase::suspended) {
      phase_ = Phase::completed;
      auto shared = shared_;
      shared->executor.post([shared, self = shared_from_this()] {
        if (shared->alive) shared->delegate.didComplete(*self, makeDownloadError(DownloadErrorCode::cancelled));
      });
      return;
    }
    abort(DownloadErrorCode::cancelled);
  }

  // The session goes away: stop without telling anyone.
  void stopForShutdown() {
    phase_ = Phase::completed;
    idleTimer_.cancel();
    resourceTimer_.cancel();
    retryTimer_.cancel();
    requestStop();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  // delivered: the file was handed over; only the completion is left.
  enum class Phase { suspended, running, aborting, delivered, completed };

  // ---- main executor ----

  void abort(DownloadErrorCode reason) {
    if (phase_ != Phase::running) return;
    phase_ = Phase::aborting;
    abortReason_ = reason;
    idleTimer_.cancel();
    resourceTimer_.cancel();
    retryTimer_.cancel();
    requestStop();
  }

  void armIdleTimer(Executor::Duration delay) {
    idleTimer_ = shared_->executor.postAfter(delay, [weak = weakSelf_] {
      if (auto self = weak.lock()) self->checkIdle();
    });
  }

  void checkIdle() {
    if (phase_ != Phase::running) return;
    auto now = shared_->executor.now();
    if (waiting_) lastActivity_ = now;  // waiting for connectivity is not an idle response
    auto idle = now - lastActivity_;
    auto limit = shared_->configuration.requestTimeout;
    if (idle >= limit) {
      downloadLog().notice("download_timed_out kind=request");
      abort(DownloadErrorCode::timedOut);
      return;
    }
    armIdleTimer(limit - idle);
  }

  void noteActivity() { lastActivity_ = shared_->executor.now(); }

  void deliverResponse(int status) {
    noteActivity();
    if (phase_ == Phase::running) status_ = status;
  }

  void deliverProgress() {
    progressPosted_ = false;
    noteActivity();
    std::int64_t total = written_.load();
    std::int64_t delta = total - delivered_;
    delivered_ = total;
    if (phase_ == Phase::running && delta > 0)
      shared_->delegate.didWriteData(*this, delta, total, expected_.load());
  }

  bool decideRedirect(int status, const std::string& newURL) {
    noteActivity();
    if (phase_ != Phase::running) return false;
    return shared_->delegate.willPerformRedirection(*this, status, newURL);
  }

  void deliverWaiting() {
    if (phase_ != Phase::running) return;
    waiting_ = true;
    if (!waitingReported_) {
      waitingReported_ = true;
      shared_->delegate.isWaitingForConnectivity(*this);
    }
    retryTimer_ = shared_->executor.postAfter(shared_->configuration.connectivityRetryInterval, [weak = weakSelf_] {
      auto self = weak.lock();
      if (!self || self->phase_ != Phase::running) return;
      self->waiting_ = false;
      self->noteActivity();
      std::lock_guard lock(self->mutex_);
      self->retry_ = true;
      self->wake_.notify_all();
    });
  }

  void handOver(const fs::path& location) {
    // The delegate's progress must have been seen before the file arrives.
    if (progressPosted_) deliverProgress();
    if (phase_ != Phase::running) return;
    // From here on the task has succeeded: a cancel or a timer is too late to change that.
    phase_ = Phase::delivered;
    idleTimer_.cancel();
    resourceTimer_.cancel();
    retryTimer_.cancel();
    shared_->delegate.didFinishDownloading(*this, location);
  }

  void complete(std::optional<DownloadError> error) {
    join();  // the worker posted this as its last act
    if (phase_ == Phase::aborting) error = makeDownloadError(abortReason_);
    if (phase_ == Phase::completed) return;
    phase_ = Phase::completed;
    idleTimer_.cancel();
    resourceTimer_.cancel();
    retryTimer_.cancel();
    auto self = shared_from_this();
    std::erase(shared_->running, self);
    shared_->delegate.didComplete(*this, error);
  }

  // Posts `fn` to the main executor for this task, unless the session has gone.
  template <class Fn>
  void onMain(Fn fn) {
    shared_->executor.post([shared = shared_, weak = weakSelf_, fn = std::move(fn)]() mutable {
      if (!shared->alive) return;
      if (auto self = weak.lock()) fn(*self);
    });
  }

  // ---- any thread ----

  void requestStop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    if (multi_) curl_multi_wakeup(multi_);
    wake_.notify_all();
  }

  // ---- worker thread ----

  struct Hop {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string redirectURL;
  };

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& task = *static_cast<Task*>(user);
    std::size_t n = size * count;
    if (n == 2 && data[0] == '\r' && data[1] == '\n') task.headersEnded();
    return n;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& task = *static_cast<Task*>(user);
    std::size_t n = size * count;
    std::size_t left = n;
    while (left > 0) {
      ssize_t w = ::write(task.fd_, data + (n - left), left);
      if (w < 0) {
        if (errno == EINTR) continue;
        task.writeError_ = errno;
        return 0;  // curl reports a write error
      }
      left -= static_cast<std::size_t>(w);
    }
    if (!task.currentIsRedirect_) {
      task.written_ += static_cast<std::int64_t>(n);
      if (!task.progressPosted_.exchange(true)) task.onMain([](Task& t) { t.deliverProgress(); });
    }
    return n;
  }

  static int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Task*>(user)->stopRequested() ? 1 : 0;
  }

  bool stopRequested() {
    std::lock_guard lock(mutex_);
    return stopRequested_;
  }

  void headersEnded() {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return;  // an interim response; the real one follows
    char* location = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    currentIsRedirect_ = status >= 300 && status < 400 && location != nullptr;
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!currentIsRedirect_) expected_ = length;
    int code = static_cast<int>(status);
    onMain([code](Task& t) { t.deliverResponse(code); });
  }

  Hop perform(const std::string& url) {
    Hop hop;
    currentIsRedirect_ = false;
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_multi_add_handle(multi_, easy_);
    int running = 1;
    while (running > 0 && !stopRequested()) {
      if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
      if (running > 0) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    int queued = 0;
    hop.result = CURLE_ABORTED_BY_CALLBACK;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued))
      if (msg->msg == CURLMSG_DONE) hop.result = msg->data.result;
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &hop.status);
    char* location = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    if (location) hop.redirectURL = location;
    return hop;
  }

  static DownloadError fileError(int systemError) {
    auto error = makeDownloadError(DownloadErrorCode::cannotWriteToFile);
    error.systemError = systemError;
    return error;
  }

  // Starts the file over: only the final response's body is delivered.
  bool truncateFile() {
    written_ = 0;
    expected_ = -1;
    return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
  }

  bool waitForDecision(std::function<bool()> ready) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stopRequested_ || ready(); });
    return !stopRequested_;
  }

  void work() {
    auto result = transfer();
    if (fd_ >= 0) ::close(fd_);
    std::optional<fs::path> file;
    if (handedOver_) {
      file = temporary_;
    } else if (!temporary_.empty()) {
      ::unlink(temporary_.c_str());
    }
    // The last act of the worker (the main executor joins this thread when it runs it): the
    // file is handed over, removed, and the task completes in one turn of the main executor,
    // so that no cancel or timer can come between the hand-over and the completion.
    shared_->executor.post([shared = shared_, weak = weakSelf_, result, file = std::move(file)] {
      auto self = shared->alive ? weak.lock() : nullptr;
      if (self && file) self->handOver(*file);
      if (file) {
        std::error_code ec;
        fs::remove(*file, ec);  // whether or not anyone took it
      }
      if (self) self->complete(result);
    });
  }

  std::optional<DownloadError> transfer() {
    const auto& config = shared_->configuration;
    std::error_code ec;
    fs::path folder = config.temporaryDirectory.empty() ? fs::temp_directory_path(ec) : config.temporaryDirectory;
    if (ec) return makeDownloadError(DownloadErrorCode::cannotWriteToFile);
    std::string pattern = (folder / (std::string(CurlDownloadSession::kTemporaryFilePrefix) + "XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);  // a private file
    if (fd_ < 0) return fileError(errno);
    temporary_ = pattern;

    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!easy || !multi) return makeDownloadError(DownloadErrorCode::unknown);
    easy_ = easy.get();
    {
      std::lock_guard lock(mutex_);
      multi_ = multi.get();
    }
    struct ForgetMulti {
      Task& t;
      ~ForgetMulti() {
        std::lock_guard lock(t.mutex_);
        t.multi_ = nullptr;
      }
    } forget{*this};

    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // each redirect is the delegate's decision
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    CurlSlist connectTo;
    applyCurlTrust(easy_, config.trustedCertificateAuthoritiesForTesting, config.connectToForTesting, connectTo);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, config.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Task::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Task::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Task::onTransferInfo);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);

    std::string url = url_;
    int redirects = 0;
    for (;;) {
      Hop hop = perform(url);
      if (stopRequested()) return makeDownloadError(DownloadErrorCode::cancelled);
      if (hop.result != CURLE_OK) {
        bool unreachable = hop.result == CURLE_COULDNT_CONNECT || hop.result == CURLE_COULDNT_RESOLVE_HOST;
        if (unreachable && config.waitsForConnectivity && hop.status == 0) {
          {
            std::lock_guard lock(mutex_);
            retry_ = false;
          }
          onMain([](Task& t) { t.deliverWaiting(); });
          if (!waitForDecision([&] { return retry_; })) return makeDownloadError(DownloadErrorCode::cancelled);
          if (!truncateFile()) return makeDownloadError(DownloadErrorCode::cannotWriteToFile);
          continue;
        }
        downloadLog().error("download_failed curl_code=%d reason=%s", static_cast<int>(hop.result),
                            curl_easy_strerror(hop.result));
        if (hop.result == CURLE_WRITE_ERROR) return fileError(writeError_);
        return makeDownloadError(codeFor(hop.result));
      }
      if (hop.status >= 300 && hop.status < 400 && !hop.redirectURL.empty()) {
        if (redirects++ >= kMaximumRedirects) return makeDownloadError(DownloadErrorCode::tooManyRedirects);
        std::optional<bool> follow;
        {
          std::lock_guard lock(mutex_);
          decision_.reset();
        }
        int status = static_cast<int>(hop.status);
        onMain([status, target = hop.redirectURL](Task& t) {
          bool d = t.decideRedirect(status, target);
          std::lock_guard lock(t.mutex_);
          t.decision_ = d;
          t.wake_.notify_all();
        });
        if (!waitForDecision([&] { return decision_.has_value(); }))
          return makeDownloadError(DownloadErrorCode::cancelled);
        {
          std::lock_guard lock(mutex_);
          follow = decision_;
        }
        if (*follow) {
          url = hop.redirectURL;
          if (!truncateFile()) return makeDownloadError(DownloadErrorCode::cannotWriteToFile);
          continue;
        }
        // Not followed: the redirect's own body is what was downloaded.
        struct stat st {};
        if (::fstat(fd_, &st) == 0) written_ = st.st_size;
      }
      break;
    }

    // Closed whether or not the flush worked: a failed flush must not leak the descriptor.
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error != 0) return fileError(error);
    handedOver_ = true;
    return std::nullopt;
  }

  std::shared_ptr<Shared> shared_;
  const std::string url_;

  // Main executor only.
  Phase phase_ = Phase::suspended;
  std::weak_ptr<Task> weakSelf_;
  std::optional<int> status_;
  Executor::TimePoint lastActivity_{};
  TaskHandle idleTimer_, resourceTimer_, retryTimer_;
  DownloadErrorCode abortReason_ = DownloadErrorCode::cancelled;
  std::int64_t delivered_ = 0;
  bool waiting_ = false;
  bool waitingReported_ = false;

  // Shared between the worker and the main executor.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  bool retry_ = false;
  std::optional<bool> decision_;
  CURLM* multi_ = nullptr;
  std::atomic<std::int64_t> written_{0};
  std::atomic<std::int64_t> expected_{-1};
  std::atomic<bool> progressPosted_{false};

  // Worker only.
  CURL* easy_ = nullptr;
  int fd_ = -1;
  int writeError_ = 0;  // errno of the body's failed write
  fs::path temporary_;
  bool handedOver_ = false;  // the file is complete: the main executor hands it over
  bool currentIsRedirect_ = false;
  std::thread thread_;
};

CurlDownloadSession::CurlDownloadSession(Executor& main, DownloadDelegate& delegate,
                                         DownloadConfiguration configuration)
    : shared_(std::make_shared<Shared>(Shared{main, delegate, std::move(configuration)})) {
  initializeCurlOnce();
}

CurlDownloadSession::~CurlDownloadSession() {
  shared_->alive = false;
  auto running = std::move(shared_->running);
  for (auto& task : running) task->stopForShutdown();
  for (auto& task : running) task->join();
}

std::shared_ptr<DownloadTask> CurlDownloadSession::downloadTask(const std::string& url) {
  return std::make_shared<Task>(shared_, url);
}

}  // namespace kiv
