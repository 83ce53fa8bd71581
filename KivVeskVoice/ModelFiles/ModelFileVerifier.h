#pragma once
// The check of one model file against its pinned size and SHA-256, and its publication. The
// file's size and digest are computed on a serial queue, streamed in 4 MiB chunks with a
// cancellation test per chunk; the outcome comes back to the main executor, where a cancelled or
// superseded check is dropped without any change. Otherwise a file that passed is renamed over
// its final name (when asked) and made 0600, and a file that failed, for whatever reason (a read
// error included), is deleted at once. Only a regular file is judged: a folder in the file's
// place fails as such and is left where it is.
//
// Lives on the main executor. At most one check runs per verifier: a new one cancels the last.
#include "KivVeskVoice/ModelFiles/ModelFileFailure.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kiv {

struct ModelFilePin {
  std::int64_t expectedByteCount = 0;
  std::string sha256;  // 64 lower-case hexadecimal characters
  bool operator==(const ModelFilePin&) const = default;
};

class ModelFileVerifier {
 public:
  using Outcome = std::expected<void, ModelFileFailure>;
  using Completion = std::function<void(Outcome)>;

  // `main` and `queue` must outlive the verifier.
  ModelFileVerifier(Executor& main, SerialQueue& queue) : main_(main), queue_(queue) {}
  // Cancels the running check; its result is dropped.
  ~ModelFileVerifier() { cancel(); }
  ModelFileVerifier(const ModelFileVerifier&) = delete;
  ModelFileVerifier& operator=(const ModelFileVerifier&) = delete;

  // Checks `file` against `pin`, then, on the main executor: with `installAs`, renames the file
  // that passed to that name (replacing what is there) and makes it 0600; on any failure
  // deletes `file` (unless it is not a file); then calls `done`. None of it happens once the
  // check is cancelled.
  void start(std::filesystem::path file, ModelFilePin pin, std::optional<std::filesystem::path> installAs,
             Completion done);
  // Drops the running check, which stops within one chunk; nothing is deleted.
  void cancel();
  bool isRunning() const { return running_.has_value(); }

  // The check itself: exact size from the file's attributes, then the digest. Blocking.
  static Outcome check(const std::filesystem::path& file, const ModelFilePin& pin,
                       const std::function<bool()>& isCancelled = {});

 private:
  void finish(const std::filesystem::path& file, const std::optional<std::filesystem::path>& installAs,
              const Completion& done, Outcome outcome);

  Executor& main_;
  SerialQueue& queue_;
  std::optional<TaskHandle> running_;
};

}  // namespace kiv
