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
#include "KivVeskVoice/ModelFiles/ModelFileDownload.h"
#include "KivVeskVoice/ModelFiles/ModelFileVerifier.h"
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "KivVeskVoice/Whisper/WhisperModelManagerError.h"
#include "KivVeskVoice/Whisper/WhisperModelState.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "common/Signal.h"
#include "platform/PreferencesStore.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv {

using WhisperModelFreeSpaceReader = ModelFreeSpaceReader;
using WhisperModelDownloadSessionFactory = ModelDownloadSessionFactory;

struct WhisperModelManagerOptions {
  std::vector<WhisperModelDescriptor> descriptors{};        // empty: the catalog's three models
  std::optional<std::filesystem::path> modelsDirectory{};  // none: Application Support's Whisper folder
  bool autoRefresh = true;                                 // check the selected model at once
  WhisperModelFreeSpaceReader freeSpace{};                 // none: the volume's free space
  WhisperModelDownloadSessionFactory makeDownloadSession{};  // none: HTTPS over libcurl
};

class WhisperModelManager final {
 public:
  static constexpr std::string_view kSelectedModelKey = "voice.whisper.selectedModel.v1";
  // Free space needed beyond the file itself before a download starts (768 MiB).
  static constexpr std::int64_t kFreeSpaceMargin = ModelFileDownload::kFreeSpaceMargin;

  using FreeSpaceReader = WhisperModelFreeSpaceReader;
  using DownloadSessionFactory = WhisperModelDownloadSessionFactory;
  using Options = WhisperModelManagerOptions;

  // The application makes one at start-up. `main` and `defaults` must outlive it.
  WhisperModelManager(Executor& main, PreferencesStore& defaults, WhisperModelCatalog catalog, Options options = {});
  // Stops a running download and every verification; results still on their way are dropped.
  ~WhisperModelManager();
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
  // Whether a download is transferring now (its check afterwards is not part of it).
  bool isDownloading() const { return download_.isRunning(); }

  // Emitted after every change of the selection or of a state; read them again when it fires.
  Signal<> changed;

  std::filesystem::path finalFile(const WhisperModelDescriptor& descriptor) const;
  std::filesystem::path stagingFile(const WhisperModelDescriptor& descriptor) const;

 private:
  void refresh(const WhisperModelDescriptor& descriptor);
  void cancelVerification(WhisperModelID id, bool removeStagedFile);
  void verifyAndPublish(const std::filesystem::path& file, const WhisperModelDescriptor& descriptor,
                        bool shouldInstall);
  bool isValid(const WhisperModelDescriptor& descriptor) const { return catalog_.isValidPinnedArtifact(descriptor); }
  const WhisperModelDescriptor& selectedDescriptor() const { return descriptorsByID_.at(selected_); }
  ModelFileVerifier& verifier(WhisperModelID id);
  void setState(WhisperModelID id, WhisperModelState state);
  void failDownload(const WhisperModelDescriptor& descriptor, const std::string& message);
  void removeStagingFile(const WhisperModelDescriptor& descriptor);

  Executor& main_;
  WhisperModelCatalog catalog_;
  std::vector<WhisperModelDescriptor> descriptors_;
  std::map<WhisperModelID, WhisperModelDescriptor> descriptorsByID_;
  WhisperModelID selected_ = WhisperModelID::recommended;
  std::map<WhisperModelID, WhisperModelState> states_;
  PreferencesStore& defaults_;
  std::filesystem::path modelsDirectory_;

  // The queue outlives the verifiers, so every check is cancelled before its thread is joined.
  SerialQueue hashQueue_{"com.kivvoice.whisper.models.verify"};
  std::map<WhisperModelID, ModelFileVerifier> verifiers_;
  ModelFileDownload download_;
  std::optional<WhisperModelDescriptor> activeDownloadDescriptor_;
};

}  // namespace kiv
