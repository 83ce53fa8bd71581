#pragma once
// The Whisper model files of this user: which model is selected (remembered across launches),
// the state of every model, the size and SHA-256 check of an installed or downloaded file
// (hashed off the main executor, cancellable), the download of the selected model, its
// publication under the final name only once verified, and removal.
//
// Lives on the main executor: every operation, callback and change announcement runs there.
// Operations return at once and never fail; outcomes end up in the models' states.
//
// Files in the models folder (0700): a model's final file is its fileName (0600); a download
// is staged as the hidden ".<fileName>.partial" and published by one rename.
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "KivVeskVoice/Whisper/WhisperModelManagerError.h"
#include "KivVeskVoice/Whisper/WhisperModelState.h"
#include "common/Executor.h"
#include "common/FileError.h"
#include "common/Signal.h"
#include "platform/DownloadSession.h"
#include "platform/PreferencesStore.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace kiv {

// Bytes available for important use on the volume that holds `folder`; no value when the
// volume reports none.
using WhisperModelFreeSpaceReader =
    std::function<std::expected<std::optional<std::int64_t>, FileError>(const std::filesystem::path& folder)>;
// Makes the download session on the first download. `configuration` is the manager's own.
using WhisperModelDownloadSessionFactory = std::function<std::unique_ptr<DownloadSession>(
    Executor& main, DownloadDelegate& delegate, DownloadConfiguration configuration)>;

// The defaults of both: the volume's own free space, and HTTPS over libcurl.
std::expected<std::optional<std::int64_t>, FileError> volumeFreeSpace(const std::filesystem::path& folder);
std::unique_ptr<DownloadSession> makeCurlDownloadSession(Executor& main, DownloadDelegate& delegate,
                                                         DownloadConfiguration configuration);

struct WhisperModelManagerOptions {
  std::vector<WhisperModelDescriptor> descriptors{};        // empty: the catalog's three models
  std::optional<std::filesystem::path> modelsDirectory{};  // none: Application Support's Whisper folder
  bool autoRefresh = true;                                 // check the selected model at once
  WhisperModelFreeSpaceReader freeSpace{};                 // none: the volume's free space
  WhisperModelDownloadSessionFactory makeDownloadSession{};  // none: HTTPS over libcurl
};

class WhisperModelManager final : public DownloadDelegate {
 public:
  static constexpr std::string_view kSelectedModelKey = "voice.whisper.selectedModel.v1";
  // Free space needed beyond the file itself before a download starts (768 MiB).
  static constexpr std::int64_t kFreeSpaceMargin = 805'306'368;

  using FreeSpaceReader = WhisperModelFreeSpaceReader;
  using DownloadSessionFactory = WhisperModelDownloadSessionFactory;
  using Options = WhisperModelManagerOptions;

  // The application makes one at start-up. `main` and `defaults` must outlive it.
  WhisperModelManager(Executor& main, PreferencesStore& defaults, WhisperModelCatalog catalog, Options options = {});
  // Stops a running download and every verification; results still on their way are dropped.
  ~WhisperModelManager() override;
  WhisperModelManager(const WhisperModelManager&) = delete;
  WhisperModelManager& operator=(const WhisperModelManager&) = delete;

  const std::vector<WhisperModelDescriptor>& descriptors() const { return descriptors_; }
  const std::map<WhisperModelID, WhisperModelDescriptor>& descriptorsByID() const { return descriptorsByID_; }
  WhisperModelID selectedModelID() const { return selected_; }
  const std::map<WhisperModelID, WhisperModelState>& states() const { return states_; }
  const std::filesystem::path& modelsDirectory() const { return modelsDirectory_; }

  // A model not managed here reads as failed with the unknown-model sentence.
  WhisperModelState state(WhisperModelID id) const;
  // The final file, only while the model is ready.
  std::optional<std::filesystem::path> modelURL(WhisperModelID id) const;

  // Selects and remembers `id`, then checks its file. Does nothing while a download runs.
  void select(WhisperModelID id);
  // Checks the selected model's file again, unless a download or its check is running.
  void refreshSelected();
  // Deletes the selected model's file and stops its download and check.
  void removeSelectedModel();
  // Downloads the selected model, unless a download is running.
  void downloadSelected();
  void cancelDownload();

  // Emitted after every change of the selection or of a state; read them again when it fires.
  Signal<> changed;

  std::filesystem::path finalFile(const WhisperModelDescriptor& descriptor) const;
  std::filesystem::path stagingFile(const WhisperModelDescriptor& descriptor) const;

  // DownloadDelegate: the session reports on the main executor.
  void didWriteData(DownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                    std::int64_t totalBytesExpected) override;
  bool willPerformRedirection(DownloadTask& task, int statusCode, const std::string& newURL) override;
  void didFinishDownloading(DownloadTask& task, const std::filesystem::path& location) override;
  void didComplete(DownloadTask& task, const std::optional<DownloadError>& error) override;

 private:
  using HashFailure = std::variant<WhisperModelManagerError, FileError>;
  using HashOutcome = std::expected<void, HashFailure>;
  static HashOutcome hashWork(const std::filesystem::path& file, std::int64_t expectedByteCount,
                              const std::string& expectedSha256, const TaskHandle& cancellation);

  void refresh(const WhisperModelDescriptor& descriptor);
  void cancelVerification(WhisperModelID id, bool removeStagedFile);
  std::expected<void, FileError> prepareDirectory();
  void verifyAndPublish(const std::filesystem::path& file, const WhisperModelDescriptor& descriptor,
                        bool shouldInstall);
  void finishVerification(const std::filesystem::path& file, const WhisperModelDescriptor& descriptor,
                          bool shouldInstall, std::uint64_t generation, const TaskHandle& cancellation,
                          HashOutcome outcome);
  void joinHasher(std::uint64_t serial);
  std::uint64_t nextGeneration(WhisperModelID id);
  bool isValid(const WhisperModelDescriptor& descriptor) const { return catalog_.isValidPinnedArtifact(descriptor); }
  const WhisperModelDescriptor& selectedDescriptor() const { return descriptorsByID_.at(selected_); }
  void setState(WhisperModelID id, WhisperModelState state);
  void failDownload(const WhisperModelDescriptor& descriptor, const std::string& message);
  void removeStagingFile(const WhisperModelDescriptor& descriptor);
  bool isCurrentTask(const DownloadTask& task) const { return downloadTask_ && downloadTask_.get() == &task; }

  // Report handling, posted by the callbacks so that it runs after they return.
  void handleProgress(std::uint64_t serial, std::int64_t written, std::int64_t expected);
  void handleCompletion(bool wasCurrent, std::uint64_t serial, std::optional<DownloadError> error);

  Executor& main_;
  WhisperModelCatalog catalog_;
  std::vector<WhisperModelDescriptor> descriptors_;
  std::map<WhisperModelID, WhisperModelDescriptor> descriptorsByID_;
  WhisperModelID selected_ = WhisperModelID::recommended;
  std::map<WhisperModelID, WhisperModelState> states_;
  PreferencesStore& defaults_;
  std::filesystem::path modelsDirectory_;
  FreeSpaceReader freeSpace_;
  DownloadSessionFactory makeDownloadSession_;

  std::shared_ptr<DownloadTask> downloadTask_;
  std::uint64_t downloadSerial_ = 0;  // tells the current task's reports from earlier ones
  std::optional<WhisperModelDescriptor> activeDownloadDescriptor_;
  bool didReceiveDownloadedFile_ = false;

  std::map<WhisperModelID, TaskHandle> verificationTasks_;
  std::map<WhisperModelID, std::uint64_t> verificationGenerations_;
  std::map<std::uint64_t, std::thread> hashers_;
  std::uint64_t nextHasher_ = 0;

  // Work posted to the main executor checks this first: the manager may be gone by then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Declared last: destroyed first, so no session callback reaches a half-destroyed manager.
  std::unique_ptr<DownloadSession> downloadSession_;
};

}  // namespace kiv
