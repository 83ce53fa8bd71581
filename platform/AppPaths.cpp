#include "platform/AppPaths.h"

#include "common/PrivateFiles.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kiv {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// The XDG rules: a relative path in one of these variables is invalid and ignored.
std::optional<fs::path> absolute(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

}  // namespace

AppPathsEnvironment AppPathsEnvironment::current() {
  AppPathsEnvironment env;
  env.xdgDataHome = variable("XDG_DATA_HOME");
  env.xdgConfigHome = variable("XDG_CONFIG_HOME");
  env.xdgRuntimeDir = variable("XDG_RUNTIME_DIR");
  env.tmpDir = variable("TMPDIR");
  env.home = variable("HOME");
  env.uid = ::getuid();
  if (!absolute(env.home)) {
    if (const passwd* pw = ::getpwuid(env.uid); pw && pw->pw_dir) env.home = std::string(pw->pw_dir);
  }
  return env;
}

AppPaths::AppPaths(AppPathsEnvironment environment) : env_(std::move(environment)) {}

fs::path AppPaths::homeDirectory() const { return absolute(env_.home).value_or(fs::path("/")); }

fs::path AppPaths::applicationSupportDirectory() const {
  return absolute(env_.xdgDataHome).value_or(homeDirectory() / ".local" / "share") / "KivVoice";
}

fs::path AppPaths::modelsDirectory() const { return applicationSupportDirectory() / "Models"; }
fs::path AppPaths::whisperModelsDirectory() const { return modelsDirectory() / "Whisper"; }
fs::path AppPaths::gemmaModelsDirectory() const { return modelsDirectory() / "Gemma4E2B"; }
fs::path AppPaths::nativeASRModelsDirectory() const { return modelsDirectory() / "NativeASR"; }
fs::path AppPaths::conversationsDirectory() const { return applicationSupportDirectory() / "Conversations"; }

fs::path AppPaths::preferencesDirectory() const {
  return absolute(env_.xdgConfigHome).value_or(homeDirectory() / ".config") / "KivVoice";
}

fs::path AppPaths::commandsDirectory() const { return preferencesDirectory() / "Commands"; }

std::string AppPaths::commandsDirectoryForDisplay() const {
  const fs::path folder = commandsDirectory().lexically_normal();
  const fs::path home = homeDirectory().lexically_normal();
  const fs::path below = folder.lexically_relative(home);
  if (home == "/" || below.empty() || *below.begin() == ".." || *below.begin() == ".") return folder.string();
  return (fs::path("~") / below).string();
}

std::expected<fs::path, FileError> AppPaths::createdCommandsDirectory() const {
  fs::path folder = commandsDirectory();
  if (auto created = createPrivateDirectoryIfMissing(folder); !created) return std::unexpected(created.error());
  return folder;
}

std::expected<fs::path, FileError> AppPaths::userTemporaryDirectory() const {
  if (auto runtime = absolute(env_.xdgRuntimeDir)) return *runtime;
  fs::path folder = absolute(env_.tmpDir).value_or(fs::path("/tmp")) / ("kivvoice-" + std::to_string(env_.uid));
  if (::mkdir(folder.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST)
    return std::unexpected(FileError::fromErrno("mkdir"));
  // In a shared folder anyone may have made this name first: accept only our own real folder.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(FileError::fromErrno("lstat"));
  if (!S_ISDIR(st.st_mode) || st.st_uid != env_.uid) return std::unexpected(FileError::fromErrno("verify", EACCES));
  if ((st.st_mode & 07777) != kPrivateDirectoryMode && ::chmod(folder.c_str(), kPrivateDirectoryMode) != 0)
    return std::unexpected(FileError::fromErrno("chmod"));
  return folder;
}

}  // namespace kiv
