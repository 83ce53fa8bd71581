#pragma once
// The local language model file: its download from the model hosting service, the check of its
// exact size and SHA-256, its publication under the final name only once both pass, the check
// of an installed file at start, and removal. `modelURL` is how the rest of the application
// learns that a usable model exists.
//
// Lives on the main executor: every operation, callback and state change runs there; the size
// and digest check runs on the manager's own queue. Operations return at once and never fail;
// outcomes end up in `state`.
//
// Files in the models folder (0700): the installed model is the descriptor's fileName (0600); a
// download is staged as fileName + ".partial" (0600) and published by one rename.
//
// The application makes one at start-up, from the pinned descriptor and the pin's host.
#include "KivVeskVoice/LocalModel/Gemma4ModelDescriptor.h"
#include "KivVeskVoice/LocalModel/GemmaModelManagerError.h"
#include "KivVeskVoice/LocalModel/GemmaModelState.h"
#include "KivVeskVoice/ModelFiles/ModelFileDownload.h"
#include "KivVeskVoice/ModelFiles/ModelFileVerifier.h"
#include "common/Executor.h"
#include "common/SerialQueue.h"
#include "common/Signal.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct GemmaModelManagerOptions {
  // The only host a download may start from (the pin's); empty trusts nothing.
  std::string trustedHost{};
  std::optional<std::filesystem::path> modelsDirectory{};  // none: Application Support's Gemma folder
  ModelFreeSpaceReader freeSpace{};                        // none: the volume's free space
  ModelDownloadSessionFactory makeDownloadSession{};       // none: HTTPS over libcurl
};

class GemmaModelManager final {
 public:
  using Options = GemmaModelManagerOptions;
  // A download must come from this path on the trusted host.
  static constexpr std::string_view kTrustedPathPrefix = "/google/";

  // Checks an installed file at once (refresh()). `main` must outlive the manager.
  GemmaModelManager(Executor& main, Gemma4ModelDescriptor descriptor, Options options = {});
  // Stops a running download and check; results still on their way are dropped.
  ~GemmaModelManager();
  GemmaModelManager(const GemmaModelManager&) = delete;
  GemmaModelManager& operator=(const GemmaModelManager&) = delete;

  const Gemma4ModelDescriptor& descriptor() const { return descriptor_; }
  const GemmaModelState& state() const { return state_; }
  // The installed file while the state is ready; none in every other state.
  std::optional<std::filesystem::path> modelURL() const;
  // The models folder (not created here).
  const std::filesystem::path& modelsDirectory() const { return modelsDirectory_; }
  std::filesystem::path installedFile() const { return modelsDirectory_ / descriptor_.fileName; }
  std::filesystem::path partialFile() const { return modelsDirectory_ / (descriptor_.fileName + ".partial"); }

  // Checks the installed file without installing it, or sets notInstalled. Does nothing while a
  // download or a check runs.
  void refresh();
  // Starts a download, unless one runs.
  void download();
  // Stops the download and any check, deletes the partial file, then refresh().
  void cancelDownload();
  // Stops the download and any check, deletes the partial and the installed file.
  void removeModel();

  // Emitted after every change of `state`; read it again when it fires.
  Signal<> stateChanged;

 private:
  bool isTrustedSource() const;
  void verifyAndPublish(const std::filesystem::path& file, bool shouldInstall);
  void setState(GemmaModelState state);
  void fail(const std::string& message);

  Executor& main_;
  Gemma4ModelDescriptor descriptor_;
  std::string trustedHost_;
  std::filesystem::path modelsDirectory_;
  GemmaModelState state_ = GemmaModelState::NotInstalled{};

  // The queue outlives the verifier, so its check is cancelled before the thread is joined.
  SerialQueue hashQueue_{"com.kivvoice.gemma.model.verify"};
  ModelFileVerifier verifier_;
  ModelFileDownload download_;
};

}  // namespace kiv
