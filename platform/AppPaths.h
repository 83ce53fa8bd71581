#pragma once
// Where the application keeps its files for this user, following the XDG base directories.
// Each variable is used only when it holds an absolute path; otherwise its default applies.
//   Application Support   $XDG_DATA_HOME/KivVoice     (~/.local/share/KivVoice)
//   preferences           $XDG_CONFIG_HOME/KivVoice   (~/.config/KivVoice)
//   the user's commands   $XDG_CONFIG_HOME/KivVoice/Commands
//   temporary folder      $XDG_RUNTIME_DIR, else a per-user 0700 folder in $TMPDIR or /tmp
#include "common/FileError.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace kiv {

struct AppPathsEnvironment {
  std::optional<std::string> xdgDataHome;
  std::optional<std::string> xdgConfigHome;
  std::optional<std::string> xdgRuntimeDir;
  std::optional<std::string> tmpDir;
  std::optional<std::string> home;
  uid_t uid = 0;

  // The running process's environment; HOME falls back to the user database.
  static AppPathsEnvironment current();
};

class AppPaths {
 public:
  explicit AppPaths(AppPathsEnvironment environment = AppPathsEnvironment::current());

  // The application's own folder in the user's Application Support (already "KivVoice").
  std::filesystem::path applicationSupportDirectory() const;
  std::filesystem::path modelsDirectory() const;            // .../KivVoice/Models
  std::filesystem::path whisperModelsDirectory() const;     // .../Models/Whisper
  std::filesystem::path gemmaModelsDirectory() const;       // .../Models/Gemma4E2B
  std::filesystem::path nativeASRModelsDirectory() const;   // .../Models/NativeASR
  std::filesystem::path conversationsDirectory() const;     // .../KivVoice/Conversations
  std::filesystem::path preferencesDirectory() const;
  // The programs the user's routines run, one file per routine name.
  std::filesystem::path commandsDirectory() const;
  // The same as the user reads it, with the home folder written "~".
  std::string commandsDirectoryForDisplay() const;
  // The commands folder, made 0700 (with its missing parents) when it does not exist yet; an
  // existing one is left as it is, for the runner's checks to judge.
  std::expected<std::filesystem::path, FileError> createdCommandsDirectory() const;
  std::filesystem::path homeDirectory() const;

  // Why the fallback temporary folder cannot be used.
  struct TemporaryFolderRefusal {
    std::filesystem::path folder;
    enum class Reason { unusable, anotherOwner, notAFolder } reason = Reason::unusable;
    uid_t owner = 0;          // anotherOwner: whose it is
    std::string ownerName;    // that user's name, or the number
    FileError error;          // unusable: the step that failed
    // One line in English, naming the folder (and its owner), for the log.
    std::string description() const;
  };
  // The user's temporary folder. The fallback folder "kivvoice-<uid>" (where no runtime folder
  // is set) is created 0700 when missing and used only when it is a real folder, not a link,
  // owned by this user; a loose mode of this user's own folder is tightened to 0700.
  std::expected<std::filesystem::path, TemporaryFolderRefusal> userTemporaryDirectory() const;

 private:
  AppPathsEnvironment env_;
};

}  // namespace kiv
