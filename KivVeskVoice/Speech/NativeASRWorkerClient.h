#pragma once
// Runs the outside speech worker as a child process and talks to it one request at a time:
// one compact JSON object per line in each direction, over the worker's standard input and
// output. The worker keeps running between requests; any failure of the worker, the streams or
// the protocol ends it, and the next request starts a fresh one.
//
// Everything here runs on the main executor; the request line is written from a queue of its
// own, because a large line blocks until the worker has read it. Each caller is answered
// exactly once, always through the executor (never from inside run()).
#include "KivVeskVoice/Speech/NativeASRError.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "platform/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class NativeASRWorkerClient {
 public:
  using Result = std::expected<std::string, NativeASRFailure>;
  using Completion = std::function<void(Result)>;

  static constexpr std::chrono::seconds replyTimeout{90};
  static constexpr std::size_t maximumBufferedBytes = 1000000;

  // Cancels the wait for one request, from any thread: the worker is stopped with the
  // cancellation, unless the request has already ended. The executor must outlive it.
  class Call {
   public:
    Call() = default;
    void cancel() const;

   private:
    friend class NativeASRWorkerClient;
    Call(Executor* executor, std::weak_ptr<void> client, NativeASRWorkerClient* owner, std::string id)
        : executor_(executor), client_(std::move(client)), owner_(owner), id_(std::move(id)) {}
    Executor* executor_ = nullptr;
    std::weak_ptr<void> client_;
    NativeASRWorkerClient* owner_ = nullptr;
    std::string id_;
  };

  // `executable`: the worker program; nothing starts until the first request. `homeDirectory`
  // is handed to the worker as HOME.
  NativeASRWorkerClient(Executor& mainExecutor, std::filesystem::path executable,
                        std::filesystem::path homeDirectory = currentUserHomeDirectory());
  // Stops the worker; a request in flight ends with the cancellation.
  ~NativeASRWorkerClient();
  NativeASRWorkerClient(const NativeASRWorkerClient&) = delete;
  NativeASRWorkerClient& operator=(const NativeASRWorkerClient&) = delete;

  // Sends one request: without samples it asks the worker to prepare the engine, with samples
  // (mono, 16 kHz) for their transcript. Completes with the worker's text exactly as received,
  // or with `busy`, `unavailable`, `failed`, `timeout`, the cancellation, or the error of
  // encoding the request.
  Call run(std::string engine, const std::filesystem::path& modelDirectory,
           std::optional<std::vector<float>> samples, Completion completion);

  // Ends the worker and the request in flight, if any, with `error`.
  void stop(NativeASRFailure error);

  // The request line: compact JSON ending in a line feed. Fails when a text is not valid
  // UTF-8 (a model directory path may not be).
  static std::expected<std::string, PlatformError> requestLine(std::string_view id, std::string_view engine,
                                                               const std::filesystem::path& modelDirectory,
                                                               const std::optional<std::vector<float>>& samples);
  // One reply line without its line feed: an object with a string "id"; "text" and "error"
  // each a string, null or absent. None for anything else, which ends the worker.
  struct Reply {
    std::string id;
    std::optional<std::string> text;
    bool hasError = false;
    friend bool operator==(const Reply&, const Reply&) = default;
  };
  static std::optional<Reply> decodeReply(std::string_view line);

  // The worker inside the application bundle. No worker ships with the Linux build, so there
  // the client answers `unavailable`.
  static constexpr std::string_view bundledWorkerPath = "Contents/Helpers/NativeASR/KivVoiceASRWorker";
  static std::filesystem::path bundledWorkerExecutable(const std::filesystem::path& bundleURL) {
    return bundleURL / bundledWorkerPath;
  }
  // Exactly what the worker gets as its environment.
  static std::vector<std::string> workerEnvironment(const std::filesystem::path& homeDirectory);
  static std::filesystem::path currentUserHomeDirectory();

  // For tests and diagnostics.
  std::optional<pid_t> workerProcessID() const;
  bool isRequestInFlight() const { return static_cast<bool>(pending_); }
  std::size_t bufferedByteCount() const { return buffer_.size(); }

 private:
  std::expected<void, NativeASRError> launch();
  void complete(Result result);
  void consume(const std::vector<std::uint8_t>& bytes);
  void onOutput(std::uint64_t launch, std::vector<std::uint8_t> bytes);
  void onTermination(std::uint64_t launch);
  void stopIfCurrent(const std::string& id, NativeASRFailure error);
  void refuse(const Completion& completion, NativeASRFailure error);

  Executor& main_;
  std::filesystem::path executable_;
  std::filesystem::path homeDirectory_;

  std::shared_ptr<ChildProcess> process_;
  std::uint64_t launchCount_ = 0;  // which launch `process_` is; events of earlier ones are ignored
  std::string buffer_;
  Completion pending_;
  std::optional<std::string> requestID_;
  TaskHandle timeout_;

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  SerialQueue writer_{"NativeASRWorkerClient.write"};
};

}  // namespace kiv
