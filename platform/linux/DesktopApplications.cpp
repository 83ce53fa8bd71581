#include "platform/linux/DesktopApplications.h"

#include "common/Logger.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

extern char** environ;

namespace kiv {

namespace {

namespace fs = std::filesystem;

const Logger& desktopApplicationsLog() {
  static const Logger logger("DesktopApplications");
  return logger;
}

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using OwnedAppInfo = std::unique_ptr<GAppInfo, GObjectRelease>;

struct GFreeRelease {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeRelease>;

std::string lowercased(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The settings application of each desktop, by the name XDG_CURRENT_DESKTOP gives it.
std::vector<std::string> settingsEntriesOf(std::string_view currentDesktop) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= currentDesktop.size()) {
    const auto end = std::min(currentDesktop.find(':', start), currentDesktop.size());
    const std::string name = lowercased(currentDesktop.substr(start, end - start));
    if (name == "gnome") {
      ids.insert(ids.end(), {"org.gnome.Settings.desktop", "gnome-control-center.desktop"});
    } else if (name == "kde") {
      ids.insert(ids.end(), {"systemsettings.desktop", "kdesystemsettings.desktop"});
    } else if (name == "xfce") {
      ids.push_back("xfce4-settings-manager.desktop");
    }
    start = end + 1;
  }
  return ids;
}

// Every folder a path passes through, the root last.
bool folderChainIsTrusted(fs::path folder) {
  while (true) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if (status.st_uid != 0) return false;
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersMayWrite && (status.st_mode & S_ISVTX) == 0) return false;
    if (!folder.has_relative_path()) return true;
    folder = folder.parent_path();
  }
}

bool fileIsTrusted(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

std::optional<ApplicationCounterpart> counterpartOf(GAppInfo* info) {
  if (!info || !G_IS_DESKTOP_APP_INFO(info)) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
  if (!file) return std::nullopt;
  OwnedText url(g_filename_to_uri(file, nullptr, nullptr));
  if (!url) return std::nullopt;
  const char* id = g_app_info_get_id(info);
  const char* name = g_app_info_get_name(info);
  return ApplicationCounterpart{id ? id : fs::path(file).filename().string(), name ? name : "", url.get()};
}

// The counterparts are looked up on every redraw of the actions' pane: a refusal is logged when
// it begins or its entry changes, not each time it is seen again.
void noteRefusal(const std::string& bundleIdentifier, const ApplicationCounterpart* refused, std::string_view reason) {
  static std::mutex mutex;
  static std::map<std::string, std::string> logged;  // bundle → refused entry URL and reason
  const std::lock_guard lock(mutex);
  if (!refused) {
    logged.erase(bundleIdentifier);
    return;
  }
  const std::string refusal = refused->entryURL + ' ' + std::string(reason);
  auto [at, added] = logged.try_emplace(bundleIdentifier, refusal);
  if (!added && at->second == refusal) return;
  at->second = refusal;
  desktopApplicationsLog().notice("event=counterpart_refused bundle=%s entry=%s reason=%.*s", bundleIdentifier.c_str(),
                                  refused->desktopId.c_str(), static_cast<int>(reason.size()), reason.data());
}

std::optional<fs::path> entryPathOf(std::string_view entryURL) {
  OwnedText path(g_filename_from_uri(std::string(entryURL).c_str(), nullptr, nullptr));
  if (!path) return std::nullopt;
  fs::path entry(path.get());
  if (!entry.is_absolute() || entry.extension() != ".desktop") return std::nullopt;
  return entry;
}

// The system's own program folders, searched for a bare program name in place of PATH, which
// any program the user runs may change.
constexpr const char* systemProgramFolders[] = {"/usr/local/bin",  "/usr/bin",  "/bin",           "/usr/local/sbin",
                                                "/usr/sbin",       "/sbin",     "/usr/local/games", "/usr/games"};

std::vector<std::string> commandWords(std::string_view line) {
  gint count = 0;
  gchar** words = nullptr;
  if (!g_shell_parse_argv(std::string(line).c_str(), &count, &words, nullptr)) return {};
  std::vector<std::string> command(words, words + count);
  g_strfreev(words);
  return command;
}

// The absolute path of one program word of a command: written with a folder, it must be
// absolute; a bare name is the first of the system's folders that holds it.
std::expected<fs::path, std::string> programOf(const std::string& word) {
  if (word.find('/') != std::string::npos) {
    const fs::path program(word);
    if (!program.is_absolute() || !DesktopApplications::isTrustedProgram(program))
      return std::unexpected("untrusted_program");
    return program;
  }
  for (const char* folder : systemProgramFolders) {
    const fs::path candidate = fs::path(folder) / word;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(candidate, error))) continue;
    if (!DesktopApplications::isTrustedProgram(candidate)) return std::unexpected("untrusted_program");
    return candidate;
  }
  return std::unexpected("not_found");
}

// An Exec line's words with every program in it (the first word, and after `env` and its
// assignments the command env starts) made the absolute path of a trusted program; the index
// of the program that runs at last.
struct VerifiedCommand {
  std::vector<std::string> words;
  std::size_t program = 0;
};

std::expected<VerifiedCommand, std::string> verifiedCommand(std::string_view line) {
  VerifiedCommand command{commandWords(line)};
  if (command.words.empty()) return std::unexpected("no_exec");
  while (true) {
    auto program = programOf(command.words[command.program]);
    if (!program) return std::unexpected(program.error());
    command.words[command.program] = program->string();
    if (program->filename() != "env") return command;
    // env would look its command up on PATH: the command is verified in its place.
    std::size_t next = command.program + 1;
    while (next < command.words.size() && command.words[next].find('=') != std::string::npos &&
           !command.words[next].starts_with("-"))
      ++next;
    if (next >= command.words.size() || command.words[next].starts_with("-"))
      return std::unexpected("untrusted_program");
    command.program = next;
  }
}

// The verified program of an entry's Exec line; an entry that asks for a terminal has none.
std::expected<fs::path, std::string> programOfEntry(const fs::path& entry) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr))
    return std::unexpected("unreadable_entry");
  // The terminal would be found the user's way (GIO looks for one on PATH).
  if (g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TERMINAL, nullptr))
    return std::unexpected("terminal_entry");
  OwnedText exec(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
  return DesktopApplications::verifiedProgram(exec ? exec.get() : "");
}

// The variables of this program's environment a started application gets, besides the locale's
// LC_* ones: the user's identity, language, own folders, display and session bus; nothing that
// changes how a program is found or loaded, nor which programs and entries the system has.
constexpr const char* passedVariables[] = {
    "HOME",           "USER",           "LOGNAME",         "LANG",           "LANGUAGE",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",  "XDG_STATE_HOME", "DISPLAY",
    "WAYLAND_DISPLAY", "XAUTHORITY",    "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "DBUS_SESSION_BUS_ADDRESS"};

// An Exec line's arguments (after its program) with the field codes filled in: the URL, when
// one is given, for the first %u, %U, %f or %F; the icon for %i, the name for %c, the entry for
// %k. None when a URL was given and the line takes none.
std::optional<std::vector<std::string>> filledArguments(const std::vector<std::string>& words, GKeyFile* file,
                                                        const fs::path& entry, const std::string& name,
                                                        const std::optional<std::string>& url) {
  std::vector<std::string> arguments;
  bool tookURL = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "%u" || word == "%U" || word == "%f" || word == "%F") {
      if (url && !tookURL) arguments.push_back(*url);
      tookURL = true;
      continue;
    }
    if (word == "%i") {
      OwnedText icon(g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_ICON, nullptr));
      if (icon && *icon.get()) arguments.insert(arguments.end(), {"--icon", icon.get()});
      continue;
    }
    std::string text;
    for (std::size_t at = 0; at < word.size(); ++at) {
      if (word[at] != '%' || at + 1 == word.size()) {
        text += word[at];
        continue;
      }
      switch (word[++at]) {
        case '%': text += '%'; break;
        case 'c': text += name; break;
        case 'k': text += entry.string(); break;
        default: break;  // files inside a word, and the deprecated codes, stand for nothing
      }
    }
    arguments.push_back(std::move(text));
  }
  if (url && !tookURL) return std::nullopt;
  return arguments;
}

// Whether a service file declares its bus name more than once: readers disagree on which one
// counts (the bus takes the first, GLib's key files the last).
bool declaresNameTwice(const fs::path& file) {
  std::ifstream in(file);
  int names = 0;
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 4, "Name") != 0) continue;
    const auto equals = line.find_first_not_of(" \t", start + 4);
    if (equals != std::string::npos && line[equals] == '=') ++names;
  }
  return names > 1;
}

void becomeSessionLeader(gpointer) { ::setsid(); }

}  // namespace

std::vector<DesktopApplications::Rule> DesktopApplications::rulesFor(std::string_view currentDesktop) {
  return {
      {.bundleIdentifier = "com.apple.finder", .contentTypes = {"inode/directory"}},
      {.bundleIdentifier = "com.apple.iCal", .contentTypes = {"text/calendar"}},
      {.bundleIdentifier = "com.apple.mail", .uriSchemes = {"mailto"}},
      {.bundleIdentifier = "com.apple.MobileSMS", .desktopIds = {"sm.puri.Chatty.desktop", "org.kde.spacebar.desktop"}},
      {.bundleIdentifier = "com.apple.Safari", .uriSchemes = {"https"}},
      {.bundleIdentifier = "com.apple.Music", .contentTypes = {"audio/mpeg", "audio/flac", "audio/x-vorbis+ogg"}},
      {.bundleIdentifier = "com.apple.systempreferences", .desktopIds = settingsEntriesOf(currentDesktop)},
      {.bundleIdentifier = "ru.keepcoder.Telegram", .desktopIds = {"org.telegram.desktop.desktop"}},
  };
}

DesktopApplications::DesktopApplications() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  rules_ = rulesFor(desktop ? desktop : "");
}

std::optional<std::string> DesktopApplications::defaultHandlerOf(std::string_view contentType) {
  OwnedAppInfo info(g_app_info_get_default_for_type(std::string(contentType).c_str(), FALSE));
  if (!info) return std::nullopt;
  const char* id = g_app_info_get_id(info.get());
  if (!id) return std::nullopt;
  return std::string(id);
}

std::expected<ApplicationCounterpart, CounterpartRefusal> DesktopApplications::counterpart(
    std::string_view bundleIdentifier) const {
  const auto rule = std::ranges::find(rules_, bundleIdentifier, &Rule::bundleIdentifier);
  if (rule == rules_.end()) return std::unexpected(CounterpartRefusal::noCounterpart);
  std::optional<ApplicationCounterpart> found;
  for (const auto& type : rule->contentTypes) {
    if (found) break;
    OwnedAppInfo info(g_app_info_get_default_for_type(type.c_str(), FALSE));
    found = counterpartOf(info.get());
  }
  for (const auto& scheme : rule->uriSchemes) {
    if (found) break;
    OwnedAppInfo info(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    found = counterpartOf(info.get());
  }
  for (const auto& id : rule->desktopIds) {
    if (found) break;
    OwnedAppInfo info(reinterpret_cast<GAppInfo*>(g_desktop_app_info_new(id.c_str())));
    found = counterpartOf(info.get());
  }
  if (!found) {
    noteRefusal(rule->bundleIdentifier, nullptr, {});
    return std::unexpected(CounterpartRefusal::noCounterpart);
  }
  const auto entry = entryPathOf(found->entryURL);
  std::string reason = "untrusted";
  if (entry && isTrustedEntry(*entry)) {
    const auto program = programOfEntry(*entry);
    if (program) {
      noteRefusal(rule->bundleIdentifier, nullptr, {});
      return *found;
    }
    reason = program.error();
  }
  noteRefusal(rule->bundleIdentifier, &*found, reason);
  return std::unexpected(CounterpartRefusal::untrustedEntry);
}

bool DesktopApplications::isTrustedEntry(const fs::path& entry) {
  if (!entry.is_absolute()) return false;
  std::error_code error;
  const fs::path real = fs::canonical(entry, error);
  if (error) return false;
  const fs::path userData = fs::weakly_canonical(g_get_user_data_dir(), error);
  if (!error && (isInside(real, userData) || isInside(entry.lexically_normal(), userData))) return false;
  // The folders of the path as written hold its links; the real path's hold the file itself.
  return folderChainIsTrusted(entry.parent_path()) && folderChainIsTrusted(real.parent_path()) && fileIsTrusted(real);
}

bool DesktopApplications::isTrustedProgram(const fs::path& program) {
  if (!program.is_absolute()) return false;
  std::error_code error;
  const fs::path real = fs::canonical(program, error);
  if (error) return false;
  struct stat status {};
  if (::stat(real.c_str(), &status) != 0 || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  return folderChainIsTrusted(program.parent_path()) && folderChainIsTrusted(real.parent_path()) && fileIsTrusted(real);
}

std::expected<fs::path, std::string> DesktopApplications::verifiedProgram(std::string_view execLine) {
  auto command = verifiedCommand(execLine);
  if (!command) return std::unexpected(command.error());
  return fs::path(command->words[command->program]);
}

bool DesktopApplications::isSameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const bool same = fs::equivalent(a, b, error);
  return !error && same;
}

std::optional<std::vector<std::string>> DesktopApplications::systemServiceArguments(
    std::string_view busName, const fs::path& program, const std::vector<fs::path>& dataFolders) {
  std::vector<fs::path> folders;
  for (const auto& folder : dataFolders) folders.push_back(folder / "dbus-1" / "services");
  folders.emplace_back("/usr/share/dbus-1/services");
  for (const auto& folder : folders) {
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder, error))
      if (item.path().filename().string().ends_with(".service")) files.push_back(item.path());
    std::ranges::sort(files);
    for (const auto& path : files) {
      // The user's own files are never read, wherever the bus would look for them.
      if (!isTrustedEntry(path) || declaresNameTwice(path)) continue;
      std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
      if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
      OwnedText name(g_key_file_get_string(file.get(), "D-BUS Service", "Name", nullptr));
      if (!name || busName != name.get()) continue;
      OwnedText exec(g_key_file_get_string(file.get(), "D-BUS Service", "Exec", nullptr));
      auto words = commandWords(exec ? exec.get() : "");
      if (words.empty() || !fs::path(words[0]).is_absolute() || !isTrustedProgram(words[0]) ||
          !isSameFile(words[0], program))
        continue;
      words.erase(words.begin());
      return words;
    }
  }
  return std::nullopt;
}

std::vector<std::string> DesktopApplications::launchEnvironment() {
  std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* name : passedVariables)
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  for (char** variable = environ; variable && *variable; ++variable)
    if (std::string_view(*variable).starts_with("LC_")) environment.emplace_back(*variable);
  return environment;
}

bool DesktopApplications::startDetached(const fs::path& program, const std::vector<std::string>& arguments) {
  if (!program.is_absolute()) return false;
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<gchar*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  auto variables = launchEnvironment();
  std::vector<gchar*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const char* home = std::getenv("HOME");
  std::error_code error;
  const std::string folder = home && fs::path(home).is_absolute() && fs::is_directory(home, error) ? home : "/";
  // Never searched for (no G_SPAWN_SEARCH_PATH), and reaped by GLib's intermediate child, so
  // the application is not this program's child and outlives it.
  GError* failure = nullptr;
  const bool started = g_spawn_async(
      folder.c_str(), argv.data(), envp.data(),
      static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      becomeSessionLeader, nullptr, nullptr, &failure);
  if (!started) {
    desktopApplicationsLog().notice("event=launch_failed reason=spawn code=%d", failure ? failure->code : 0);
    g_clear_error(&failure);
  }
  return started;
}

std::expected<std::string, DesktopApplications::LaunchFailure> DesktopApplications::launch(
    std::string_view entryURL, const std::optional<std::string>& url) {
  const auto entry = entryPathOf(entryURL);
  if (!entry || !isTrustedEntry(*entry)) {
    desktopApplicationsLog().notice("event=launch_refused reason=untrusted");
    return std::unexpected(LaunchFailure::refused);
  }
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_file(file.get(), entry->c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) {
    desktopApplicationsLog().notice("event=launch_failed reason=unreadable_entry");
    return std::unexpected(LaunchFailure::failed);
  }
  if (g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TERMINAL, nullptr)) {
    desktopApplicationsLog().notice("event=launch_refused reason=terminal_entry");
    return std::unexpected(LaunchFailure::refused);
  }
  OwnedText exec(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
  const auto command = verifiedCommand(exec ? exec.get() : "");
  if (!command) {
    desktopApplicationsLog().notice("event=launch_refused reason=%s", command.error().c_str());
    return std::unexpected(LaunchFailure::refused);
  }
  OwnedText shown(g_key_file_get_locale_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME,
                                               nullptr, nullptr));
  const std::string name = shown && *shown.get() ? shown.get() : entry->filename().string();
  const auto arguments = filledArguments(command->words, file.get(), *entry, name, url);
  if (!arguments) {
    desktopApplicationsLog().notice("event=launch_refused reason=takes_no_url");
    return std::unexpected(LaunchFailure::refused);
  }
  if (!startDetached(command->words.front(), *arguments)) return std::unexpected(LaunchFailure::failed);
  desktopApplicationsLog().info("event=launched entry=%s", entry->filename().c_str());
  return name;
}

}  // namespace kiv
