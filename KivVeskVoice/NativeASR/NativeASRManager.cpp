#include "KivVeskVoice/NativeASR/NativeASRManager.h"

#include "KivVeskVoice/ModelFiles/ModelFileFailure.h"
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "KivVeskVoice/Whisper/WhisperModelManagerError.h"
#include "common/ByteCountFormat.h"
#include "common/Logger.h"
#include "common/Overloaded.h"
#include "common/PrivateFiles.h"
#include "common/Uuid.h"
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "platform/URLComponents.h"
#include "platform/linux/LinuxOperatingSystemVersionQuery.h"
#include "textcore/SafetyText.h"
#include "textcore/VoiceL10n.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

namespace kiv {

namespace fs = std::filesystem;

namespace {

const Logger& log() {
  static const Logger logger("NativeASR");
  return logger;
}

const LinuxOperatingSystemVersionQuery kThisSystem;

std::expected<void, FileError> renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return std::unexpected(FileError::fromErrno("rename"));
  return {};
}

// An item of any kind, a dangling link included.
bool itemExists(const fs::path& path) {
  struct stat attributes {};
  return ::lstat(path.c_str(), &attributes) == 0;
}

void removeIgnoringErrors(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::optional<std::int64_t> neededSpace(std::int64_t total) {
  std::int64_t doubled = 0;
  std::int64_t needed = 0;
  if (__builtin_mul_overflow(total, 2, &doubled) ||
      __builtin_add_overflow(doubled, NativeASRManager::freeSpaceMargin, &needed))
    return std::nullopt;
  return needed;
}

std::string invalidModelText() { return errorDescription(NativeASRError::invalidModel); }

// The model file pipeline's sentences, worded as for the Whisper models.
std::string failureText(const ModelFileFailure& failure) {
  return failureDescription<WhisperModelManagerError>(failure);
}

std::string fileFailureText(const FileError& error, ModelFileFailure otherwise) {
  return failureText(fileSystemFailure(error, std::move(otherwise)));
}

// One file's transfer: its pinned size and where its progress goes.
class NativeASRDownloadDelegate {
 public:
  NativeASRDownloadDelegate(std::int64_t expectedBytes, std::function<void(std::int64_t)> progress)
      : expectedBytes_(expectedBytes), progress_(std::move(progress)) {}

  // False when the transfer has outgrown the pinned size, by what arrived or by what the
  // response announced (-1 when it announced nothing): the caller then stops it.
  bool didWriteData(std::int64_t totalWritten, std::int64_t totalExpected) const {
    if (std::max(totalWritten, totalExpected) > expectedBytes_) return false;
    progress_(totalWritten);
    return true;
  }
  // A redirect may lead to any host, but only over https.
  static bool allowsRedirection(const std::string& newURL) {
    auto url = URLComponents::parse(newURL);
    return url && url->scheme == "https";
  }

 private:
  std::int64_t expectedBytes_;
  std::function<void(std::int64_t)> progress_;
};

}  // namespace

std::string errorDescription(const NativeASRTranscriptionFailure& failure) {
  return std::visit(Overloaded{
                        [](const VoiceRecognitionError& e) { return e.errorDescription(); },
                        [](const auto& e) { return errorDescription(NativeASRFailure(e)); },
                    },
                    failure);
}

// One preparation: its token, its staging slot and whatever it is waiting for. It is also the
// delegate of its download session, which only ever reports on the main executor; the reports
// record what they saw and post the next step, so no report changes the published state or
// ends the run from inside the session.
struct NativeASRManager::Run final : DownloadDelegate, std::enable_shared_from_this<Run> {
  Run(NativeASRManager& manager, Generation::Token token, bool download, NativeASRArtifact artifact, fs::path directory)
      : manager(manager), token(token), download(download), artifact(std::move(artifact)), directory(std::move(directory)) {}

  NativeASRManager& manager;  // valid while the run has not ended: the manager ends it first
  const Generation::Token token;
  const bool download;
  const NativeASRArtifact artifact;
  const fs::path directory;

  bool cancelled = false;
  bool ended = false;
  std::optional<fs::path> staging;  // removed on every way out
  std::int64_t total = 0;
  std::int64_t completed = 0;
  std::size_t index = 0;

  std::optional<NativeASRDownloadDelegate> fileDelegate;
  std::shared_ptr<DownloadTask> transfer;
  bool delivered = false;
  std::optional<std::string> deliveryFailure;
  TaskHandle verification;

  const NativeASRArtifact::File& file() const { return artifact.files[index]; }
  bool isTransfer(const DownloadTask& task) const { return !ended && transfer && transfer.get() == &task; }

  void didWriteData(DownloadTask& task, std::int64_t, std::int64_t totalWritten, std::int64_t totalExpected) override {
    if (!isTransfer(task) || !fileDelegate) return;
    // Stopped transfers end with the session's cancellation, which the failure handler shows.
    if (!fileDelegate->didWriteData(totalWritten, totalExpected)) {
      deliveryFailure = invalidModelText();  // larger than pinned: not the model's file
      task.cancel();
    }
  }

  bool willPerformRedirection(DownloadTask&, int, const std::string& newURL) override {
    return NativeASRDownloadDelegate::allowsRedirection(newURL);
  }

  // The file must leave its temporary place now, so the response is judged here.
  void didFinishDownloading(DownloadTask& task, const fs::path& location) override {
    if (!isTransfer(task) || !staging) return;
    delivered = true;
    if (task.statusCode() != 200) {  // a refused redirect ends here too
      deliveryFailure = invalidModelText();
      return;
    }
    const fs::path destination = *staging / file().path;
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) {
      deliveryFailure = fileFailureText(FileError{ec, "mkdir"}, ModelFileFailure::NotSaved{});
      return;
    }
    if (auto moved = moveFile(location, destination); !moved) {
      deliveryFailure = fileFailureText(moved.error(), ModelFileFailure::NotSaved{});
      return;
    }
    if (auto mode = setPrivateFileMode(destination); !mode)
      deliveryFailure = fileFailureText(mode.error(), ModelFileFailure::NotSaved{});
  }

  void didComplete(DownloadTask& task, const std::optional<DownloadError>& error) override {
    if (!isTransfer(task)) return;
    manager.main_.post([self = weak_from_this(), alive = std::weak_ptr<bool>(manager.alive_), &manager = manager, error] {
      auto run = self.lock();
      if (run && alive.lock()) manager.fileTransferred(run, error);
    });
  }

  // Declared last: destroyed first, so no report reaches a half-destroyed run.
  std::unique_ptr<DownloadSession> session;
};

NativeASRManager::NativeASRManager(Executor& main, PreferencesStore& defaults, Options options)
    : main_(main),
      defaults_(defaults),
      system_(options.system ? options.system : &kThisSystem),
      capacity_(options.capacity ? std::move(options.capacity) : WhisperModelFreeSpaceReader(volumeFreeSpace)),
      makeDownloadSession_(options.makeDownloadSession ? std::move(options.makeDownloadSession)
                                                       : WhisperModelDownloadSessionFactory(makeCurlDownloadSession)),
      moveItem_(options.moveItem ? std::move(options.moveItem) : NativeASRItemMover(renameWithoutReplacing)) {
  fs::path executable = options.workerExecutable;
  if (executable.empty()) {
    if (auto bundle = Bundle::main()) executable = NativeASRWorkerClient::bundledWorkerExecutable(bundle->bundleURL());
  }
  std::error_code missing;
  hasWorker_ = fs::is_regular_file(executable, missing);
  worker_ = std::make_unique<NativeASRWorkerClient>(
      main_, executable, options.workerHomeDirectory.value_or(NativeASRWorkerClient::currentUserHomeDirectory()));
  selection_ = NativeASREngines::restoreSelection(defaults_);
  if (!options.resourceDirectory.empty()) {
    artifacts_ = NativeASRArtifact::loadCatalog(options.resourceDirectory);
    // Model files come from the same hosting service as the Whisper models.
    if (auto source = WhisperModelCatalog::load(options.resourceDirectory).source()) modelHost_ = source->host;
  }
  root_ = options.root ? *options.root : AppPaths().modelsDirectory() / "NativeASR";
  prepare(false);
}

NativeASRManager::~NativeASRManager() {
  *alive_ = false;
  alive_.reset();
  if (task_) endRun(*task_);
  worker_.reset();
}

void NativeASRManager::publish() { changed.emit(); }

void NativeASRManager::setSelection(NativeASREngine engine) {
  selection_ = engine;
  defaults_.set(NativeASREngines::selectionKey, std::string(rawValue(engine)));
  prepare(false);  // announces the change
}

std::optional<NativeASRArtifact> NativeASRManager::selectedArtifact() const {
  auto it = std::ranges::find(artifacts_, rawValue(selection_), &NativeASRArtifact::id);
  if (it == artifacts_.end()) return std::nullopt;
  return *it;
}

std::string NativeASRManager::sizeLabel() const {
  const auto artifact = selectedArtifact();
  // A sum that does not fit is a damaged catalog, which is refused when prepared.
  const auto total = artifact ? NativeASRArtifact::totalBytes(artifact->files) : std::nullopt;
  return formatByteCount(total.value_or(0));
}

void NativeASRManager::prepare(bool download) {
  if (task_) {
    task_->cancelled = true;
    endRun(*task_);
  }
  worker_->stop(NativeASRCancelled{});
  const auto token = generation_.next();
  readyURL_.reset();
  progress_.reset();
  isWorking_ = false;

  const auto finish = [&](std::string status) {
    status_ = std::move(status);
    publish();
  };
  if (selection_ == NativeASREngine::standard) return finish("");
  if (!system_->isOperatingSystemAtLeast(minimumSystem))
    return finish(VoiceL10n::lookup("Experimental engines require macOS 15 or later."));
  const auto artifact = selectedArtifact();
  if (!artifact || !artifact->validate(modelHost_)) {
    log().error("catalog_entry_refused engine=%s", std::string(rawValue(selection_)).c_str());
    return finish(invalidModelText());
  }
  const fs::path directory = modelDirectory(*artifact);
  std::string message;
  if (download) {
    message = VoiceL10n::lookup("Downloading speech model\u2026");
  } else if (!itemExists(directory)) {
    return finish(VoiceL10n::lookup("Download the model to use this engine."));
  } else {
    message = VoiceL10n::lookup("Verifying speech model\u2026");
  }
  isWorking_ = true;
  status_ = std::move(message);
  task_ = std::make_shared<Run>(*this, token, download, *artifact, directory);
  // The run starts on its own turn of the executor, as a task would.
  main_.post([alive = std::weak_ptr<bool>(alive_), this, run = std::weak_ptr<Run>(task_)] {
    if (!alive.lock()) return;
    if (auto current = run.lock()) startRun(current);
  });
  publish();
}

void NativeASRManager::cancelDownload() {
  if (task_) {
    task_->cancelled = true;
    endRun(*task_);
  }
  generation_.next();
  worker_->stop(NativeASRCancelled{});
  readyURL_.reset();
  isWorking_ = false;
  progress_.reset();
  status_ = VoiceL10n::lookup("Canceled. You can retry or select Whisper.");
  publish();
}

bool NativeASRManager::isCurrent(const std::shared_ptr<Run>& run) {
  if (run->ended) return false;
  if (run->cancelled || !generation_.isCurrent(run->token)) {
    endRun(*run);
    return false;
  }
  return true;
}

void NativeASRManager::endRun(Run& run) {
  if (run.ended) return;
  run.ended = true;
  if (run.transfer) run.transfer->cancel();
  run.transfer.reset();
  run.verification.cancel();
  run.session.reset();  // stops what it still has outstanding; never called from its reports
  if (run.staging) removeIgnoringErrors(*run.staging);
  run.staging.reset();
}

void NativeASRManager::fail(const std::shared_ptr<Run>& run, const std::string& description) {
  if (!isCurrent(run)) return;
  log().error("preparation_failed download=%d", run->download ? 1 : 0);
  worker_->stop(NativeASRCancelled{});
  isWorking_ = false;
  progress_.reset();
  status_ = description;
  endRun(*run);
  publish();
}

void NativeASRManager::startRun(const std::shared_ptr<Run>& run) {
  if (!isCurrent(run)) return;
  if (!run->download) return verify(run, run->artifact.files, run->directory, [this, run] { warmUp(run); });

  if (auto created = createPrivateDirectory(root_); !created)
    return fail(run, fileFailureText(created.error(), ModelFileFailure::FolderUnavailable{}));
  auto capacity = capacity_(root_);
  if (!capacity) return fail(run, fileFailureText(capacity.error(), ModelFileFailure::FolderUnavailable{}));
  const std::int64_t available = capacity->value_or(0);
  const auto total = NativeASRArtifact::totalBytes(run->artifact.files);
  const auto needed = total ? neededSpace(*total) : std::nullopt;
  if (!needed) return fail(run, invalidModelText());  // sizes beyond any disk: a damaged catalog
  if (!(*needed < available))
    return fail(run, WhisperModelManagerError(WhisperModelManagerError::InsufficientDiskSpace{*needed, available})
                         .errorDescription());
  run->total = *total;

  const fs::path staging = root_ / (".partial-" + Uuid::random().string());
  run->staging = staging;
  if (auto created = createPrivateDirectory(staging); !created)
    return fail(run, fileFailureText(created.error(), ModelFileFailure::FolderUnavailable{}));

  DownloadConfiguration configuration;
  configuration.requestTimeout = requestTimeout;
  configuration.temporaryDirectory = staging;  // hand-overs are renames, and nothing outlives the run
  run->session = makeDownloadSession_(main_, *run, std::move(configuration));
  log().notice("model_download_started files=%zu", run->artifact.files.size());
  downloadNext(run);
}

void NativeASRManager::downloadNext(const std::shared_ptr<Run>& run) {
  if (!isCurrent(run)) return;
  if (run->index == run->artifact.files.size()) return swapIntoPlace(run);
  const auto& file = run->file();
  run->fileDelegate.emplace(file.bytes, [alive = std::weak_ptr<bool>(alive_), this, token = run->token,
                                         completed = run->completed, total = run->total](std::int64_t written) {
    // One step of its own per report, as the state may only change outside the session's report.
    main_.post([alive, this, token, completed, total, written] {
      if (alive.lock()) progressEvent(token, completed, total, written);
    });
  });
  run->delivered = false;
  run->deliveryFailure.reset();
  run->transfer = run->session->downloadTask(file.url);
  run->transfer->resume();
}

void NativeASRManager::progressEvent(std::uint64_t token, std::int64_t completed, std::int64_t total,
                                     std::int64_t written) {
  if (!generation_.isCurrent(token) || !isWorking_) return;
  const double fraction = static_cast<double>(completed + written) / static_cast<double>(total);
  const double next = std::max(fraction, progress_.value_or(0));
  if (progress_ == next) return;
  progress_ = next;
  publish();
}

void NativeASRManager::fileTransferred(const std::shared_ptr<Run>& run, std::optional<DownloadError> error) {
  if (!isCurrent(run)) return;
  run->transfer.reset();
  // What the delivery found (a file refused, or one that could not be kept) says more than the
  // transfer's end, which is a cancellation when the size guard stopped it.
  if (run->deliveryFailure) return fail(run, *run->deliveryFailure);
  if (error) return fail(run, failureText(downloadFailure(*error, requestTimeout)));
  if (!run->delivered) return fail(run, invalidModelText());
  // Checked as soon as it is here: a bad file stops the run before the next one is fetched.
  verify(run, {run->file()}, *run->staging, [this, run] { fileVerified(run); });
}

void NativeASRManager::fileVerified(const std::shared_ptr<Run>& run) {
  if (!isCurrent(run)) return;
  run->completed += run->file().bytes;
  progress_ = static_cast<double>(run->completed) / static_cast<double>(run->total);
  ++run->index;
  publish();
  downloadNext(run);
}

void NativeASRManager::swapIntoPlace(const std::shared_ptr<Run>& run) {
  const fs::path previous = root_ / (".previous-" + Uuid::random().string());
  const bool existed = itemExists(run->directory);
  if (existed) {
    if (auto moved = moveItem_(run->directory, previous); !moved)
      return fail(run, fileFailureText(moved.error(), ModelFileFailure::NotSaved{}));
  }
  if (auto moved = moveItem_(*run->staging, run->directory); !moved) {
    if (existed) (void)moveItem_(previous, run->directory);  // best effort: the old model back
    return fail(run, fileFailureText(moved.error(), ModelFileFailure::NotSaved{}));
  }
  run->staging.reset();
  if (existed) removeIgnoringErrors(previous);
  run->session.reset();
  log().notice("model_installed");
  warmUp(run);
}

void NativeASRManager::warmUp(const std::shared_ptr<Run>& run) {
  if (!isCurrent(run)) return;
  status_ = VoiceL10n::lookup("Preparing speech engine\u2026");
  progress_.reset();
  publish();
  worker_->run(run->artifact.id, run->directory, std::nullopt,
               [alive = std::weak_ptr<bool>(alive_), this, weak = std::weak_ptr<Run>(run)](
                   NativeASRWorkerClient::Result result) {
                 auto run = weak.lock();
                 if (!alive.lock() || !run || !isCurrent(run)) return;
                 if (!result) return fail(run, errorDescription(result.error()));
                 readyURL_ = run->directory;
                 isWorking_ = false;
                 status_ = VoiceL10n::lookup("Ready \u00B7 Japanese speech recognition runs on this Mac.");
                 endRun(*run);
                 publish();
               });
}

void NativeASRManager::verify(const std::shared_ptr<Run>& run, std::vector<NativeASRArtifact::File> files,
                              const fs::path& directory, std::function<void()> next) {
  run->verification = verifier_.async(
      main_,
      [files = std::move(files), directory](const TaskHandle& handle)
          -> std::expected<void, NativeASRVerificationFailure> {
        for (const auto& file : files) {
          if (auto verified = NativeASRArtifact::verify(file, directory, [&handle] { return handle.isCancelled(); });
              !verified)
            return verified;
        }
        return {};
      },
      [alive = std::weak_ptr<bool>(alive_), this, weak = std::weak_ptr<Run>(run), next = std::move(next)](
          std::expected<void, NativeASRVerificationFailure> result) {
        auto run = weak.lock();
        if (!alive.lock() || !run || !isCurrent(run)) return;
        if (!result) {
          const auto* file = std::get_if<FileError>(&result.error());
          return fail(run, file ? fileFailureText(*file, ModelFileFailure::Unreadable{})
                                : errorDescription(result.error()));
        }
        next();
      });
}

NativeASRWorkerClient::Call NativeASRManager::transcribe(NativeASREngine engine, const fs::path& directory,
                                                         std::vector<float> samples,
                                                         TranscriptionCompletion completion) {
  return worker_->run(std::string(rawValue(engine)), directory, std::move(samples),
                      [completion = std::move(completion)](NativeASRWorkerClient::Result result) {
                        if (!result) {
                          return completion(std::unexpected(std::visit(
                              [](const auto& e) { return NativeASRTranscriptionFailure(e); }, result.error())));
                        }
                        const std::string_view text = safety_text::trimWhitespaceAndNewlines(*result);
                        if (text.empty()) return completion(std::unexpected(VoiceRecognitionError(VoiceRecognitionError::EmptyResult{})));
                        completion(std::string(text));
                      });
}

}  // namespace kiv
