#include "platform/AppPaths.h"

#include "common/PrivateFiles.h"

#include <fcntl.h>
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

std::string AppPaths::TemporaryFolderRefusal::description() const {
  switch (reason) {
    case Reason::anotherOwner:
      return "the runtime folder " + folder.string() + " belongs to " + ownerName + ", not to this user";
    case Reason::notAFolder: return "the runtime folder " + folder.string() + " is not a folder (a link or a file)";
    case Reason::unusable: break;
  }
  return "the runtime folder " + folder.string() + " cannot be used (" + error.operation + ": " + error.description() + ")";
}

std::expected<fs::path, AppPaths::TemporaryFolderRefusal> AppPaths::userTemporaryDirectory() const {
  if (auto runtime = absolute(env_.xdgRuntimeDir)) return *runtime;
  TemporaryFolderRefusal refusal;
  refusal.folder = absolute(env_.tmpDir).value_or(fs::path("/tmp")) / ("kivvoice-" + std::to_string(env_.uid));
  const auto unusable = [&](const char* operation) {
    refusal.error = FileError::fromErrno(operation);
    return std::unexpected(refusal);
  };
  if (::mkdir(refusal.folder.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) return unusable("mkdir");
  // In a shared folder anyone may have made this name first: only our own real folder is used,
  // judged on the folder itself (opened without following a link), not on its name.
  const int fd = ::open(refusal.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      refusal.reason = TemporaryFolderRefusal::Reason::notAFolder;
      return std::unexpected(refusal);
    }
    return unusable("open");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return unusable("fstat");
  }
  if (st.st_uid != env_.uid) {
    ::close(fd);
    refusal.reason = TemporaryFolderRefusal::Reason::anotherOwner;
    refusal.owner = st.st_uid;
    const passwd* owner = ::getpwuid(st.st_uid);
    refusal.ownerName = owner && owner->pw_name ? std::string(owner->pw_name) + " (uid " + std::to_string(st.st_uid) + ")"
                                                : "uid " + std::to_string(st.st_uid);
    return std::unexpected(refusal);
  }
  if ((st.st_mode & 07777) != kPrivateDirectoryMode && ::fchmod(fd, kPrivateDirectoryMode) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return unusable("chmod");
  }
  ::close(fd);
  return refusal.folder;
}

}  // namespace kiv
