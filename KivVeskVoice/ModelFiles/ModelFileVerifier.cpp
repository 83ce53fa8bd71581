#include "KivVeskVoice/ModelFiles/ModelFileVerifier.h"

#include "common/PrivateFiles.h"
#include "common/Sha256.h"

#include <sys/stat.h>

namespace kiv {

namespace fs = std::filesystem;

ModelFileVerifier::Outcome ModelFileVerifier::check(const fs::path& file, const ModelFilePin& pin,
                                                    const std::function<bool()>& isCancelled) {
  struct stat attributes {};
  if (::stat(file.c_str(), &attributes) != 0)
    return std::unexpected(fileSystemFailure(FileError::fromErrno("stat"), ModelFileFailure::Unreadable{}));
  if (!S_ISREG(attributes.st_mode)) return std::unexpected(ModelFileFailure::NotAFile{});
  const std::int64_t size = attributes.st_size;
  if (size != pin.expectedByteCount)
    return std::unexpected(ModelFileFailure::InvalidFileSize{pin.expectedByteCount, size});
  auto digest = sha256HexOfFile(file, isCancelled);
  if (!digest) {
    // A cancelled check is dropped unseen.
    if (digest.error().isCancelled()) return std::unexpected(ModelFileFailure::Unreadable{});
    return std::unexpected(fileSystemFailure(digest.error(), ModelFileFailure::Unreadable{}));
  }
  if (*digest != pin.sha256) return std::unexpected(ModelFileFailure::ChecksumMismatch{});
  return {};
}

void ModelFileVerifier::start(fs::path file, ModelFilePin pin, std::optional<fs::path> installAs, Completion done) {
  cancel();
  // The queue's work sees only its copies; the result is handed back only while the handle is
  // not cancelled, and cancel() (the destructor's too) cancels it first.
  running_ = queue_.async(
      main_,
      [file, pin = std::move(pin)](const TaskHandle& handle) {
        return check(file, pin, [&handle] { return handle.isCancelled(); });
      },
      [this, file, installAs = std::move(installAs), done = std::move(done)](Outcome outcome) {
        running_.reset();
        finish(file, installAs, done, std::move(outcome));
      });
}

void ModelFileVerifier::cancel() {
  if (running_) running_->cancel();
  running_.reset();
}

void ModelFileVerifier::finish(const fs::path& file, const std::optional<fs::path>& installAs,
                               const Completion& done, Outcome outcome) {
  if (outcome && installAs) {
    // One rename: it replaces an earlier installation atomically, or creates the final file.
    auto moved = moveFile(file, *installAs);
    auto mode = moved ? setPrivateFileMode(*installAs) : std::expected<void, FileError>{};
    if (!moved)
      outcome = std::unexpected(fileSystemFailure(moved.error(), ModelFileFailure::NotSaved{}));
    else if (!mode)
      outcome = std::unexpected(fileSystemFailure(mode.error(), ModelFileFailure::NotSaved{}));
  }
  if (!outcome) {
    // A folder in the file's place is the user's, not a file that failed.
    std::error_code ignored;
    if (fs::symlink_status(file, ignored).type() != fs::file_type::directory) fs::remove(file, ignored);
  }
  done(std::move(outcome));
}

}  // namespace kiv
