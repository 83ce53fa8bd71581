#pragma once
// The owner of the experimental native speech engine: which engine the user chose (remembered
// across launches), the pinned model catalog, the download of the chosen model into a private
// staging folder with each file verified by size and SHA-256 as it arrives, the swap of the
// verified model into place (the installed copy is kept until the swap has worked), the
// warm-up of the outside worker, and transcription through that worker.
//
// Lives on the main executor: every operation, callback and change announcement runs there.
// prepare() and cancelDownload() return at once; their outcome arrives in the published state.
// Hashing runs on a queue of its own and stops within one 4 MiB chunk when cancelled.
//
// Files under the models folder `root` (0700):
//   <id>-<revision>/           the installed model of an artifact
//   .partial-<UUID>/           the staging folder of one download (0700, files 0600)
//   .previous-<UUID>/          the installed model while a swap replaces it
// Every way out of a preparation removes its staging folder; a failed swap moves the installed
// model back.
#include "KivVeskVoice/Speech/NativeASRArtifact.h"
#include "KivVeskVoice/Speech/NativeASREngine.h"
#include "KivVeskVoice/Speech/NativeASRError.h"
#include "KivVeskVoice/Speech/NativeASRWorkerClient.h"
#include "KivVeskVoice/Speech/VoiceRecognitionError.h"
#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "common/Executor.h"
#include "common/FileError.h"
#include "common/Generation.h"
#include "common/SerialQueue.h"
#include "common/Signal.h"
#include "platform/DownloadSession.h"
#include "platform/OperatingSystemVersion.h"
#include "platform/PreferencesStore.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv {

// What a transcription can end with besides its text: the worker client's failures, or an
// answer that holds nothing but white space (VoiceRecognitionError::EmptyResult).
using NativeASRTranscriptionFailure = std::variant<NativeASRError, NativeASRCancelled, PlatformError, VoiceRecognitionError>;
std::string errorDescription(const NativeASRTranscriptionFailure& failure);

// Moves a file or folder; fails when something is already at `to`.
using NativeASRItemMover = std::function<std::expected<void, FileError>(const std::filesystem::path& from,
                                                                        const std::filesystem::path& to)>;

struct NativeASRManagerOptions {
  // Where "NativeASRCatalog.json" and the Whisper catalog (for the model host) are read.
  std::filesystem::path resourceDirectory{};
  std::optional<std::filesystem::path> root{};  // none: Application Support's "Models/NativeASR"
  std::filesystem::path workerExecutable{};     // empty: the worker inside the main bundle
  std::optional<std::filesystem::path> workerHomeDirectory{};  // none: the user's home
  const OperatingSystemVersionQuery* system = nullptr;         // none: this system's own
  WhisperModelFreeSpaceReader capacity{};                      // none: the volume's free space
  WhisperModelDownloadSessionFactory makeDownloadSession{};    // none: HTTPS over libcurl
  NativeASRItemMover moveItem{};                               // none: rename, never replacing
};

class NativeASRManager {
 public:
  using Options = NativeASRManagerOptions;
  using TranscriptionResult = std::expected<std::string, NativeASRTranscriptionFailure>;
  using TranscriptionCompletion = std::function<void(TranscriptionResult)>;

  // The engine needs this release of the system the application was first written for.
  static constexpr OperatingSystemVersion minimumSystem{15, 0, 0};
  // Free space a download needs beyond twice the model.
  static constexpr std::int64_t freeSpaceMargin = 100'000'000;
  static constexpr std::chrono::seconds requestTimeout{120};

  // `main` and `defaults` must outlive the manager. Reads the catalog once and checks the
  // chosen engine's installed model.
  NativeASRManager(Executor& main, PreferencesStore& defaults, Options options = {});
  // Ends a running preparation (its staging folder is removed) and stops the worker.
  ~NativeASRManager();
  NativeASRManager(const NativeASRManager&) = delete;
  NativeASRManager& operator=(const NativeASRManager&) = delete;

  NativeASREngine selection() const { return selection_; }
  // Whether this system is recent enough for the experimental engine (always on Linux; the
  // settings read it too, so an older system is shown through the same query).
  bool meetsMinimumSystem() const { return system_->isOperatingSystemAtLeast(minimumSystem); }
  // Whether the experimental engine can run at all: the system is recent enough and its worker
  // program is installed (none ships for Linux). Where it cannot, recording uses Whisper
  // whatever is chosen, and the settings say why.
  bool runsHere() const { return meetsMinimumSystem() && hasWorker_; }
  // Stores the choice and prepares again, also when it is already the chosen one.
  void setSelection(NativeASREngine engine);

  const std::string& status() const { return status_; }
  std::optional<double> progress() const { return progress_; }
  bool isWorking() const { return isWorking_; }
  // The model folder, once verified and loaded by the worker.
  const std::optional<std::filesystem::path>& readyURL() const { return readyURL_; }
  // Emitted after every change of the published state above.
  Signal<> changed;

  const std::vector<NativeASRArtifact>& artifacts() const { return artifacts_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path modelDirectory(const NativeASRArtifact& artifact) const { return root_ / artifact.directoryName(); }
  // The first catalog artifact for the chosen engine.
  std::optional<NativeASRArtifact> selectedArtifact() const;
  // The chosen model's download size, as a file browser writes it ("Zero KB" for none).
  std::string sizeLabel() const;

  // true: download the model afresh; false: verify the installed one. Either ends with the
  // worker warmed up, or with the reason in `status`.
  void prepare(bool download);
  void cancelDownload();

  // Transcribes 16 kHz mono samples with the model in `directory`, whatever the published
  // state. The answer (trimmed; white space alone is EmptyResult) comes through the executor.
  NativeASRWorkerClient::Call transcribe(NativeASREngine engine, const std::filesystem::path& directory,
                                         std::vector<float> samples, TranscriptionCompletion completion);

 private:
  struct Run;
  void startRun(const std::shared_ptr<Run>& run);
  void downloadNext(const std::shared_ptr<Run>& run);
  void fileTransferred(const std::shared_ptr<Run>& run, std::optional<DownloadError> error);
  void fileVerified(const std::shared_ptr<Run>& run);
  void swapIntoPlace(const std::shared_ptr<Run>& run);
  void warmUp(const std::shared_ptr<Run>& run);
  void verify(const std::shared_ptr<Run>& run, std::vector<NativeASRArtifact::File> files,
              const std::filesystem::path& directory, std::function<void()> next);
  void progressEvent(std::uint64_t token, std::int64_t completed, std::int64_t total, std::int64_t written);
  // The failure handler: drops the error of a run that was cancelled or superseded.
  void fail(const std::shared_ptr<Run>& run, const std::string& description);
  // Whether the run may still change the published state; ends it quietly when not.
  bool isCurrent(const std::shared_ptr<Run>& run);
  void endRun(Run& run);
  void publish();

  Executor& main_;
  PreferencesStore& defaults_;
  NativeASREngine selection_ = NativeASREngine::standard;
  std::string status_;
  std::optional<double> progress_;
  bool isWorking_ = false;
  std::optional<std::filesystem::path> readyURL_;

  std::unique_ptr<NativeASRWorkerClient> worker_;
  bool hasWorker_ = false;
  std::shared_ptr<Run> task_;
  Generation generation_;
  std::vector<NativeASRArtifact> artifacts_;
  std::string modelHost_;
  std::filesystem::path root_;

  const OperatingSystemVersionQuery* system_;
  WhisperModelFreeSpaceReader capacity_;
  WhisperModelDownloadSessionFactory makeDownloadSession_;
  NativeASRItemMover moveItem_;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Declared last: destroyed first, so no hashing outlives the manager.
  SerialQueue verifier_{"NativeASRManager.verify"};
};

}  // namespace kiv
