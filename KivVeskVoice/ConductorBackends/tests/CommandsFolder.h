#pragma once
// A temporary home folder with the user's commands folder in it (home/.config/KivVoice/
// Commands, 0700), where tests write small shell scripts as commands. Removed at the end.
#include "KivVeskVoice/ConductorBackends/LinuxCommandVerifier.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace kiv::testing {

class CommandsFolder {
 public:
  CommandsFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-commands-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    configHome_ = home_ / ".config";
    folder_ = configHome_ / "KivVoice" / "Commands";
    std::filesystem::create_directories(folder_);
    for (const auto& f : {home_, configHome_, configHome_ / "KivVoice", folder_}) ::chmod(f.c_str(), 0700);
  }
  ~CommandsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  CommandsFolder(const CommandsFolder&) = delete;
  CommandsFolder& operator=(const CommandsFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& configHome() const { return configHome_; }
  const std::filesystem::path& folder() const { return folder_; }
  LinuxCommandVerifier::Location location() const { return {home_, folder_, ::geteuid()}; }

  // Writes `body` after a "#!/bin/sh" line as the command `name`.
  std::filesystem::path write(const std::string& name, const std::string& body, mode_t mode = 0700) const {
    return writeFile(folder_ / name, "#!/bin/sh\n" + body + "\n", mode);
  }
  static std::filesystem::path writeFile(const std::filesystem::path& file, const std::string& content,
                                         mode_t mode) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    ::chmod(file.c_str(), mode);
    return file;
  }
  // A file a command wrote, or none.
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Where a command may leave what it saw, quoted for the shell.
  std::string out(const std::string& name) const { return "'" + (root_ / name).string() + "'"; }

  // Another user's identifiers, for a file that is not ours (only root may give one away).
  static std::optional<uid_t> nobody() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) return std::nullopt;
    return pw->pw_uid;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path configHome_;
  std::filesystem::path folder_;
};

}  // namespace kiv::testing
