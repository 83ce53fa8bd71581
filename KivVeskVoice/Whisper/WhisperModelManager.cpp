#include "KivVeskVoice/Whisper/WhisperModelManager.h"

#include "common/Logger.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <cstdlib>

namespace kiv {

namespace fs = std::filesystem;

namespace {

const Logger& managerLog() {
  static const Logger logger("WhisperModels");
  return logger;
}

std::string description(const WhisperModelManagerError& error) { return error.errorDescription(); }

std::string description(const ModelFileFailure& failure) { return failureDescription<WhisperModelManagerError>(failure); }

}  // namespace

WhisperModelManager::WhisperModelManager(Executor& main, PreferencesStore& defaults, WhisperModelCatalog catalog,
                                         Options options)
    : main_(main),
      catalog_(std::move(catalog)),
      descriptors_(options.descriptors.empty() ? catalog_.all() : std::move(options.descriptors)),
      defaults_(defaults),
      modelsDirectory_(options.modelsDirectory ? *options.modelsDirectory : AppPaths().whisperModelsDirectory()),
      download_(main, modelsDirectory_, std::move(options.freeSpace), std::move(options.makeDownloadSession)) {
  for (const auto& d : descriptors_) {
    if (!descriptorsByID_.emplace(d.id, d).second) {
      // A caller's programming error: two descriptors for one model.
      managerLog().error("duplicate_model_id model=%s", std::string(rawValue(d.id)).c_str());
      std::abort();
    }
    states_.insert_or_assign(d.id, WhisperModelState::NotInstalled{});
    verifiers_.try_emplace(d.id, main_, hashQueue_);
  }

  std::optional<WhisperModelID> stored;
  if (auto text = defaults_.stringValue(kSelectedModelKey)) stored = whisperModelIDFromRaw(*text);
  if (stored && descriptorsByID_.contains(*stored)) {
    selected_ = *stored;
  } else {
    auto recommended = std::find_if(descriptors_.begin(), descriptors_.end(), [](const auto& d) { return d.isRecommended; });
    selected_ = recommended != descriptors_.end() ? recommended->id : descriptors_.front().id;
  }

  if (options.autoRefresh) refreshSelected();
}

WhisperModelManager::~WhisperModelManager() = default;

fs::path WhisperModelManager::finalFile(const WhisperModelDescriptor& descriptor) const {
  return modelsDirectory_ / descriptor.fileName;
}

fs::path WhisperModelManager::stagingFile(const WhisperModelDescriptor& descriptor) const {
  return modelsDirectory_ / ("." + descriptor.fileName + ".partial");
}

WhisperModelState WhisperModelManager::state(WhisperModelID id) const {
  if (auto it = states_.find(id); it != states_.end()) return it->second;
  return WhisperModelState::Failed{description(WhisperModelManagerError::UnknownModel{})};
}

std::optional<fs::path> WhisperModelManager::modelURL(WhisperModelID id) const {
  auto d = descriptorsByID_.find(id);
  if (d == descriptorsByID_.end() || !state(id).is<WhisperModelState::Ready>()) return std::nullopt;
  return finalFile(d->second);
}

void WhisperModelManager::setState(WhisperModelID id, WhisperModelState state) {
  states_.insert_or_assign(id, std::move(state));
  changed.emit();
}

void WhisperModelManager::select(WhisperModelID id) {
  if (!descriptorsByID_.contains(id)) {
    setState(id, WhisperModelState::Failed{description(WhisperModelManagerError::UnknownModel{})});
    return;
  }
  if (download_.isRunning()) return;
  selected_ = id;
  changed.emit();
  defaults_.set(kSelectedModelKey, std::string(rawValue(id)));
  refreshSelected();
}

void WhisperModelManager::refreshSelected() {
  if (download_.isRunning()) return;
  if (verifier(selected_).isRunning()) return;  // that check will set the state
  refresh(selectedDescriptor());
}

void WhisperModelManager::refresh(const WhisperModelDescriptor& descriptor) {
  cancelVerification(descriptor.id, /*removeStagedFile=*/false);
  if (!isValid(descriptor)) {
    setState(descriptor.id, WhisperModelState::Failed{description(WhisperModelManagerError::InvalidArtifactMetadata{})});
    return;
  }
  std::error_code ec;
  if (fs::exists(finalFile(descriptor), ec)) {
    setState(descriptor.id, WhisperModelState::Checking{});
    verifyAndPublish(finalFile(descriptor), descriptor, /*shouldInstall=*/false);
  } else {
    setState(descriptor.id, WhisperModelState::NotInstalled{});
  }
}

ModelFileVerifier& WhisperModelManager::verifier(WhisperModelID id) { return verifiers_.at(id); }

void WhisperModelManager::cancelVerification(WhisperModelID id, bool removeStagedFile) {
  verifier(id).cancel();
  if (removeStagedFile) {
    if (auto d = descriptorsByID_.find(id); d != descriptorsByID_.end()) removeStagingFile(d->second);
  }
}

void WhisperModelManager::removeStagingFile(const WhisperModelDescriptor& descriptor) {
  std::error_code ignored;
  fs::remove(stagingFile(descriptor), ignored);
}

void WhisperModelManager::verifyAndPublish(const fs::path& file, const WhisperModelDescriptor& descriptor,
                                           bool shouldInstall) {
  const auto id = descriptor.id;
  // Started before it is announced, so that an observer that cancels on the announcement
  // cancels this check.
  verifier(id).start(file, {descriptor.expectedByteCount, descriptor.sha256},
                     shouldInstall ? std::optional(finalFile(descriptor)) : std::nullopt,
                     [this, id, shouldInstall](ModelFileVerifier::Outcome outcome) {
                       const std::string model(rawValue(id));
                       if (outcome) {
                         managerLog().notice("model_verified model=%s install=%d", model.c_str(),
                                             shouldInstall ? 1 : 0);
                         setState(id, WhisperModelState::Ready{});
                       } else {
                         const bool rejected = outcome.error().rejectsFile();
                         managerLog().error("model_verification_failed model=%s install=%d rejected=%d",
                                            model.c_str(), shouldInstall ? 1 : 0, rejected ? 1 : 0);
                         setState(id, WhisperModelState::Failed{description(outcome.error()), rejected});
                       }
                     });
  setState(id, WhisperModelState::Verifying{});
}

void WhisperModelManager::removeSelectedModel() {
  const WhisperModelDescriptor d = selectedDescriptor();
  if (activeDownloadDescriptor_ && activeDownloadDescriptor_->id == d.id) {
    download_.cancel();
    activeDownloadDescriptor_.reset();
  }
  cancelVerification(d.id, /*removeStagedFile=*/true);
  std::error_code ec;
  if (fs::exists(finalFile(d), ec) && !fs::remove(finalFile(d), ec)) {
    setState(d.id, WhisperModelState::Failed{
                       description(fileSystemFailure(FileError{ec, "remove"}, ModelFileFailure::NotRemoved{}))});
    return;
  }
  setState(d.id, WhisperModelState::NotInstalled{});
}

void WhisperModelManager::downloadSelected() {
  if (download_.isRunning()) return;
  const WhisperModelDescriptor d = selectedDescriptor();
  cancelVerification(d.id, /*removeStagedFile=*/true);
  if (!isValid(d)) {
    setState(d.id, WhisperModelState::Failed{description(WhisperModelManagerError::InvalidArtifactMetadata{})});
    return;
  }
  ModelFileDownload::Events events{
      .progress = [this, d](std::int64_t written, std::int64_t) {
        setState(d.id, WhisperModelState::Downloading{written, d.expectedByteCount});
      },
      .failed = [this, d](ModelFileFailure failure) { failDownload(d, description(failure)); },
      .delivered = [this, d](const fs::path& staged) {
        activeDownloadDescriptor_.reset();
        verifyAndPublish(staged, d, /*shouldInstall=*/true);
      },
  };
  auto started = download_.start({d.downloadURL, d.expectedByteCount, stagingFile(d)}, std::move(events));
  if (!started) return failDownload(d, description(started.error()));
  activeDownloadDescriptor_ = d;
  managerLog().notice("model_download_started model=%s", std::string(rawValue(d.id)).c_str());
  setState(d.id, WhisperModelState::Downloading{0, d.expectedByteCount});
}

void WhisperModelManager::failDownload(const WhisperModelDescriptor& descriptor, const std::string& message) {
  activeDownloadDescriptor_.reset();
  managerLog().error("model_download_failed model=%s", std::string(rawValue(descriptor.id)).c_str());
  setState(descriptor.id, WhisperModelState::Failed{message});
}

void WhisperModelManager::cancelDownload() {
  if (!activeDownloadDescriptor_) return;
  const WhisperModelDescriptor d = *activeDownloadDescriptor_;
  download_.cancel();
  activeDownloadDescriptor_.reset();
  cancelVerification(d.id, /*removeStagedFile=*/true);
  refresh(d);
}

}  // namespace kiv
