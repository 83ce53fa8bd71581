#include "KivVeskVoice/Whisper/WhisperModelManager.h"

#include "common/Logger.h"
#include "common/PrivateFiles.h"
#include "common/Sha256.h"
#include "platform/AppPaths.h"
#include "platform/URLComponents.h"
#include "platform/linux/CurlDownloadSession.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kiv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const Logger& log() {
  static const Logger logger("WhisperModels");
  return logger;
}

std::string description(const WhisperModelManagerError& error) { return error.errorDescription(); }

}  // namespace

std::expected<std::optional<std::int64_t>, FileError> volumeFreeSpace(const fs::path& folder) {
  auto bytes = availableSpace(folder);
  if (!bytes) return std::unexpected(bytes.error());
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(*bytes, limit));
}

std::unique_ptr<DownloadSession> makeCurlDownloadSession(Executor& main, DownloadDelegate& delegate,
                                                         DownloadConfiguration configuration) {
  return std::make_unique<CurlDownloadSession>(main, delegate, std::move(configuration));
}

WhisperModelManager::WhisperModelManager(Executor& main, PreferencesStore& defaults, WhisperModelCatalog catalog,
                                         Options options)
    : main_(main),
      catalog_(std::move(catalog)),
      descriptors_(options.descriptors.empty() ? catalog_.all() : std::move(options.descriptors)),
      defaults_(defaults),
      freeSpace_(options.freeSpace ? std::move(options.freeSpace) : FreeSpaceReader(volumeFreeSpace)),
      makeDownloadSession_(options.makeDownloadSession ? std::move(options.makeDownloadSession)
                                                       : DownloadSessionFactory(makeCurlDownloadSession)) {
  for (const auto& d : descriptors_) {
    if (!descriptorsByID_.emplace(d.id, d).second) {
      // A caller's programming error: two descriptors for one model.
      log().error("duplicate_model_id model=%s", std::string(rawValue(d.id)).c_str());
      std::abort();
    }
    states_.insert_or_assign(d.id, WhisperModelState::NotInstalled{});
  }

  std::optional<WhisperModelID> stored;
  if (auto text = defaults_.stringValue(kSelectedModelKey)) stored = whisperModelIDFromRaw(*text);
  if (stored && descriptorsByID_.contains(*stored)) {
    selected_ = *stored;
  } else {
    auto recommended = std::find_if(descriptors_.begin(), descriptors_.end(), [](const auto& d) { return d.isRecommended; });
    selected_ = recommended != descriptors_.end() ? recommended->id : descriptors_.front().id;
  }

  modelsDirectory_ = options.modelsDirectory ? *options.modelsDirectory : AppPaths().whisperModelsDirectory();
  if (options.autoRefresh) refreshSelected();
}

WhisperModelManager::~WhisperModelManager() {
  *alive_ = false;
  alive_.reset();
  downloadSession_.reset();  // stops the transfer without further callbacks
  for (auto& [id, handle] : verificationTasks_) handle.cancel();
  for (auto& [serial, thread] : hashers_) thread.join();  // each stops at its next chunk
}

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
  if (downloadTask_) return;
  selected_ = id;
  changed.emit();
  defaults_.set(kSelectedModelKey, std::string(rawValue(id)));
  refreshSelected();
}

void WhisperModelManager::refreshSelected() {
  if (downloadTask_) return;
  if (verificationTasks_.contains(selected_)) return;  // that check will set the state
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

std::uint64_t WhisperModelManager::nextGeneration(WhisperModelID id) {
  return ++verificationGenerations_[id];  // unsigned: wraps around
}

void WhisperModelManager::cancelVerification(WhisperModelID id, bool removeStagedFile) {
  nextGeneration(id);
  if (auto it = verificationTasks_.find(id); it != verificationTasks_.end()) {
    it->second.cancel();
    verificationTasks_.erase(it);
  }
  if (removeStagedFile) {
    if (auto d = descriptorsByID_.find(id); d != descriptorsByID_.end()) removeStagingFile(d->second);
  }
}

void WhisperModelManager::removeStagingFile(const WhisperModelDescriptor& descriptor) {
  std::error_code ignored;
  fs::remove(stagingFile(descriptor), ignored);
}

std::expected<void, FileError> WhisperModelManager::prepareDirectory() {
  return createPrivateDirectory(modelsDirectory_);
}

void WhisperModelManager::verifyAndPublish(const fs::path& file, const WhisperModelDescriptor& descriptor,
                                           bool shouldInstall) {
  const std::uint64_t generation = nextGeneration(descriptor.id);
  setState(descriptor.id, WhisperModelState::Verifying{});
  auto cancellation = TaskHandle::make();
  if (auto old = verificationTasks_.find(descriptor.id); old != verificationTasks_.end()) old->second.cancel();
  verificationTasks_.insert_or_assign(descriptor.id, cancellation);

  const std::uint64_t serial = nextHasher_++;
  // The hashing thread sees only these copies, never the manager; its outcome comes back
  // through the main executor, where the manager may already be gone.
  hashers_.emplace(serial, std::thread([&main = main_, alive = std::weak_ptr<bool>(alive_), this, serial, file,
                                        descriptor, shouldInstall, generation, cancellation] {
    HashOutcome outcome = hashWork(file, descriptor.expectedByteCount, descriptor.sha256, cancellation);
    main.post([alive, this, serial, file, descriptor, shouldInstall, generation, cancellation,
               outcome = std::move(outcome)]() mutable {
      if (!alive.lock()) return;
      joinHasher(serial);
      finishVerification(file, descriptor, shouldInstall, generation, cancellation, std::move(outcome));
    });
  }));
}

void WhisperModelManager::joinHasher(std::uint64_t serial) {
  if (auto it = hashers_.find(serial); it != hashers_.end()) {
    it->second.join();  // it posted this as its last act
    hashers_.erase(it);
  }
}

WhisperModelManager::HashOutcome WhisperModelManager::hashWork(const fs::path& file, std::int64_t expectedByteCount,
                                                               const std::string& expectedSha256,
                                                               const TaskHandle& cancellation) {
  struct stat attributes {};
  if (::stat(file.c_str(), &attributes) != 0) return std::unexpected(FileError::fromErrno("stat"));
  const std::int64_t size = attributes.st_size;
  if (size != expectedByteCount)
    return std::unexpected(WhisperModelManagerError(WhisperModelManagerError::InvalidFileSize{expectedByteCount, size}));
  auto digest = sha256HexOfFile(file, [&cancellation] { return cancellation.isCancelled(); });
  if (!digest) return std::unexpected(digest.error());
  if (*digest != expectedSha256)
    return std::unexpected(WhisperModelManagerError(WhisperModelManagerError::ChecksumMismatch{}));
  return {};
}

void WhisperModelManager::finishVerification(const fs::path& file, const WhisperModelDescriptor& descriptor,
                                             bool shouldInstall, std::uint64_t generation,
                                             const TaskHandle& cancellation, HashOutcome outcome) {
  const auto id = descriptor.id;
  if (cancellation.isCancelled() || verificationGenerations_[id] != generation) return;  // superseded
  std::string failure;
  if (outcome) {
    if (shouldInstall) {
      // One rename: it replaces an earlier installation atomically, or creates the final file.
      auto moved = moveFile(file, finalFile(descriptor));
      auto mode = moved ? setPrivateFileMode(finalFile(descriptor)) : std::expected<void, FileError>{};
      if (!moved)
        failure = moved.error().description();
      else if (!mode)
        failure = mode.error().description();
    }
  } else {
    failure = std::visit([](const auto& e) {
      if constexpr (std::is_same_v<std::decay_t<decltype(e)>, FileError>)
        return e.description();
      else
        return e.errorDescription();
    }, outcome.error());
  }
  verificationTasks_.erase(id);
  if (failure.empty()) {
    log().notice("model_verified model=%s install=%d", std::string(rawValue(id)).c_str(), shouldInstall ? 1 : 0);
    setState(id, WhisperModelState::Ready{});
    return;
  }
  log().error("model_verification_failed model=%s install=%d", std::string(rawValue(id)).c_str(), shouldInstall ? 1 : 0);
  std::error_code ignored;
  fs::remove(file, ignored);
  setState(id, WhisperModelState::Failed{failure});
}

void WhisperModelManager::removeSelectedModel() {
  const WhisperModelDescriptor d = selectedDescriptor();
  if (activeDownloadDescriptor_ && activeDownloadDescriptor_->id == d.id) {
    if (downloadTask_) downloadTask_->cancel();
    downloadTask_.reset();
    activeDownloadDescriptor_.reset();
  }
  cancelVerification(d.id, /*removeStagedFile=*/true);
  std::error_code ec;
  if (fs::exists(finalFile(d), ec) && !fs::remove(finalFile(d), ec)) {
    setState(d.id, WhisperModelState::Failed{ec.message()});
    return;
  }
  setState(d.id, WhisperModelState::NotInstalled{});
}

void WhisperModelManager::downloadSelected() {
  if (downloadTask_) return;
  const WhisperModelDescriptor d = selectedDescriptor();
  cancelVerification(d.id, /*removeStagedFile=*/true);
  if (!isValid(d)) {
    setState(d.id, WhisperModelState::Failed{description(WhisperModelManagerError::InvalidArtifactMetadata{})});
    return;
  }
  if (auto prepared = prepareDirectory(); !prepared) return failDownload(d, prepared.error().description());
  auto capacity = freeSpace_(modelsDirectory_);
  if (!capacity) return failDownload(d, capacity.error().description());
  constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
  const std::int64_t required =
      d.expectedByteCount > maximum - kFreeSpaceMargin ? maximum : d.expectedByteCount + kFreeSpaceMargin;
  const std::int64_t available = capacity->value_or(0);
  // A volume that reports nothing (or 0) does not block: the size check still guards the file.
  if (available != 0 && available < required)
    return failDownload(d, description(WhisperModelManagerError::InsufficientDiskSpace{required, available}));
  removeStagingFile(d);

  didReceiveDownloadedFile_ = false;
  activeDownloadDescriptor_ = d;
  if (!downloadSession_) {
    DownloadConfiguration configuration;
    configuration.requestTimeout = 120s;
    configuration.resourceTimeout = 21600s;
    configuration.waitsForConnectivity = true;
    configuration.temporaryDirectory = modelsDirectory_;  // so the hand-over is a rename
    downloadSession_ = makeDownloadSession_(main_, *this, std::move(configuration));
  }
  downloadTask_ = downloadSession_->downloadTask(d.downloadURL);
  ++downloadSerial_;
  log().notice("model_download_started model=%s", std::string(rawValue(d.id)).c_str());
  setState(d.id, WhisperModelState::Downloading{0, d.expectedByteCount});
  downloadTask_->resume();
}

void WhisperModelManager::failDownload(const WhisperModelDescriptor& descriptor, const std::string& message) {
  downloadTask_.reset();
  activeDownloadDescriptor_.reset();
  log().error("model_download_failed model=%s", std::string(rawValue(descriptor.id)).c_str());
  setState(descriptor.id, WhisperModelState::Failed{message});
}

void WhisperModelManager::cancelDownload() {
  if (!activeDownloadDescriptor_) return;
  const WhisperModelDescriptor d = *activeDownloadDescriptor_;
  if (downloadTask_) downloadTask_->cancel();
  downloadTask_.reset();
  activeDownloadDescriptor_.reset();
  cancelVerification(d.id, /*removeStagedFile=*/true);
  refresh(d);
}

void WhisperModelManager::didWriteData(DownloadTask& task, std::int64_t, std::int64_t totalBytesWritten,
                                       std::int64_t totalBytesExpected) {
  if (!isCurrentTask(task)) return;
  main_.post([alive = std::weak_ptr<bool>(alive_), this, serial = downloadSerial_, totalBytesWritten,
              totalBytesExpected] {
    if (alive.lock()) handleProgress(serial, totalBytesWritten, totalBytesExpected);
  });
}

void WhisperModelManager::handleProgress(std::uint64_t serial, std::int64_t written, std::int64_t expected) {
  if (!downloadTask_ || serial != downloadSerial_ || !activeDownloadDescriptor_) return;
  const WhisperModelDescriptor d = *activeDownloadDescriptor_;
  // An announced length counts as soon as it is known: a larger file is stopped at once.
  const std::int64_t observed = std::max(written, expected);
  if (observed > d.expectedByteCount) {
    downloadTask_->cancel();
    downloadTask_.reset();
    activeDownloadDescriptor_.reset();
    removeStagingFile(d);
    log().error("model_download_oversized model=%s", std::string(rawValue(d.id)).c_str());
    setState(d.id, WhisperModelState::Failed{
                       description(WhisperModelManagerError::InvalidFileSize{d.expectedByteCount, observed})});
    return;
  }
  setState(d.id, WhisperModelState::Downloading{written, d.expectedByteCount});
}

bool WhisperModelManager::willPerformRedirection(DownloadTask&, int, const std::string& newURL) {
  // Any host may serve the file (the pinned size and digest decide), but only over https.
  auto url = URLComponents::parse(newURL);
  return url && url->scheme == "https";
}

void WhisperModelManager::didFinishDownloading(DownloadTask& task, const fs::path& location) {
  // The session deletes `location` when this returns, so everything happens now.
  if (!isCurrentTask(task) || !activeDownloadDescriptor_) return;
  const WhisperModelDescriptor d = *activeDownloadDescriptor_;
  if (auto prepared = prepareDirectory(); !prepared) return failDownload(d, prepared.error().description());
  removeStagingFile(d);
  if (auto moved = moveFile(location, stagingFile(d)); !moved) return failDownload(d, moved.error().description());
  if (auto mode = setPrivateFileMode(stagingFile(d)); !mode) return failDownload(d, mode.error().description());
  didReceiveDownloadedFile_ = true;
  downloadTask_.reset();
  activeDownloadDescriptor_.reset();
  verifyAndPublish(stagingFile(d), d, /*shouldInstall=*/true);
}

void WhisperModelManager::didComplete(DownloadTask& task, const std::optional<DownloadError>& error) {
  main_.post([alive = std::weak_ptr<bool>(alive_), this, wasCurrent = isCurrentTask(task), serial = downloadSerial_,
              error] {
    if (alive.lock()) handleCompletion(wasCurrent, serial, error);
  });
}

void WhisperModelManager::handleCompletion(bool wasCurrent, std::uint64_t serial, std::optional<DownloadError> error) {
  const bool isCurrent = wasCurrent && downloadTask_ && serial == downloadSerial_;
  if (error) {
    // The manager's own cancellations have already set the next state.
    if (error->code == DownloadErrorCode::cancelled) return;
    if (!isCurrent || !activeDownloadDescriptor_) return;
    return failDownload(*activeDownloadDescriptor_, error->description);
  }
  if (!isCurrent || didReceiveDownloadedFile_) return;  // a delivered file already moved on
  if (!activeDownloadDescriptor_) return;
  failDownload(*activeDownloadDescriptor_, description(WhisperModelManagerError::DownloadProducedNoFile{}));
}

}  // namespace kiv
