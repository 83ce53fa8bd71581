#include "KivVeskVoice/LocalModel/GemmaModelManager.h"

#include "common/Logger.h"
#include "platform/AppPaths.h"
#include "platform/URLComponents.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

const Logger& modelManagerLog() {
  static const Logger logger("GemmaModel");
  return logger;
}

std::string description(const GemmaModelManagerError& error) { return error.errorDescription(); }

}  // namespace

GemmaModelManager::GemmaModelManager(Executor& main, Gemma4ModelDescriptor descriptor, Options options)
    : main_(main),
      descriptor_(std::move(descriptor)),
      trustedHost_(std::move(options.trustedHost)),
      modelsDirectory_(options.modelsDirectory ? *options.modelsDirectory : AppPaths().gemmaModelsDirectory()),
      verifier_(main_, hashQueue_),
      download_(main_, modelsDirectory_, std::move(options.freeSpace), std::move(options.makeDownloadSession)) {
  refresh();
}

GemmaModelManager::~GemmaModelManager() = default;

std::optional<fs::path> GemmaModelManager::modelURL() const {
  if (!state_.is<GemmaModelState::Ready>()) return std::nullopt;
  return installedFile();
}

void GemmaModelManager::setState(GemmaModelState state) {
  state_ = std::move(state);
  stateChanged.emit();
}

void GemmaModelManager::fail(const std::string& message) {
  modelManagerLog().error("model_failed");
  setState(GemmaModelState::Failed{message});
}

bool GemmaModelManager::isTrustedSource() const {
  if (trustedHost_.empty() || !descriptor_.isPinned()) return false;
  auto url = URLComponents::parse(descriptor_.downloadURL);
  return url && url->scheme == "https" && url->host == trustedHost_ && url->path.starts_with(kTrustedPathPrefix);
}

void GemmaModelManager::refresh() {
  if (download_.isRunning() || verifier_.isRunning()) return;
  std::error_code ec;
  if (!fs::exists(installedFile(), ec)) return setState(GemmaModelState::NotInstalled{});
  // Without a pinned size and digest the file cannot be judged; deleting it would lose a file
  // that may be good.
  if (!descriptor_.isPinned()) return fail(description(GemmaModelManagerError::InvalidDownloadSource{}));
  verifyAndPublish(installedFile(), /*shouldInstall=*/false);
}

void GemmaModelManager::verifyAndPublish(const fs::path& file, bool shouldInstall) {
  // Started before it is announced, so that an observer that cancels on the announcement
  // cancels this check.
  verifier_.start(file, {descriptor_.expectedByteCount, descriptor_.sha256},
                  shouldInstall ? std::optional(installedFile()) : std::nullopt,
                  [this, shouldInstall](ModelFileVerifier::Outcome outcome) {
                    if (!outcome) return fail(failureDescription<GemmaModelManagerError>(outcome.error()));
                    modelManagerLog().notice("model_verified install=%d", shouldInstall ? 1 : 0);
                    setState(GemmaModelState::Ready{});
                  });
  setState(GemmaModelState::Verifying{});
}

void GemmaModelManager::download() {
  if (download_.isRunning()) return;
  verifier_.cancel();
  if (!isTrustedSource()) return fail(description(GemmaModelManagerError::InvalidDownloadSource{}));
  const std::int64_t expected = descriptor_.expectedByteCount;
  ModelFileDownload::Events events{
      .progress = [this, expected](std::int64_t written, std::int64_t announced) {
        setState(GemmaModelState::Downloading{written, announced > 0 ? announced : expected});
      },
      .failed = [this](ModelFileFailure failure) { fail(failureDescription<GemmaModelManagerError>(failure)); },
      .delivered = [this](const fs::path& partial) { verifyAndPublish(partial, /*shouldInstall=*/true); },
  };
  auto started = download_.start({descriptor_.downloadURL, expected, partialFile()}, std::move(events));
  if (!started) return fail(failureDescription<GemmaModelManagerError>(started.error()));
  modelManagerLog().notice("model_download_started");
  setState(GemmaModelState::Downloading{0, expected});
}

void GemmaModelManager::cancelDownload() {
  download_.cancel();
  verifier_.cancel();
  std::error_code ignored;
  fs::remove(partialFile(), ignored);
  refresh();
}

void GemmaModelManager::removeModel() {
  download_.cancel();
  verifier_.cancel();
  std::error_code ec;
  fs::remove(partialFile(), ec);
  if (fs::exists(installedFile(), ec) && !fs::remove(installedFile(), ec))
    return fail(failureDescription<GemmaModelManagerError>(
        fileSystemFailure(FileError{ec, "remove"}, ModelFileFailure::NotRemoved{})));
  setState(GemmaModelState::NotInstalled{});
}

}  // namespace kiv
