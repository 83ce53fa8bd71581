#pragma once
// The desktop's own applications that stand in for the macOS applications the built-in actions
// open, found through GIO: the default handler of a content type or URL scheme, or a known
// desktop ID. Only entries the system installed are opened (root's, in folders nobody else may
// change, outside the user's own data folder), as only signed applications are on macOS, and
// only when the program their Exec line starts is the system's too. What was checked is what
// runs, by construction: this program starts the verified executable itself, by its absolute
// path, with an environment of its own making (launchEnvironment), never over D-Bus
// activation, through GIO's launcher or through anything found on PATH. An entry that asks for
// a terminal is refused: the terminal would be one more program found the user's way.
#include "platform/Workspace.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class DesktopApplications {
 public:
  // Where the counterpart of one application is looked for, in this order; the first found is
  // the counterpart, trusted or not.
  struct Rule {
    std::string bundleIdentifier;
    std::vector<std::string> contentTypes = {};  // their default handlers
    std::vector<std::string> uriSchemes = {};    // their default handlers
    std::vector<std::string> desktopIds = {};    // installed entries
    friend bool operator==(const Rule&, const Rule&) = default;
  };

  // The rules for a desktop named as XDG_CURRENT_DESKTOP names it (a list split at colons); the
  // settings application depends on it.
  static std::vector<Rule> rulesFor(std::string_view currentDesktop);

  // Over the rules of the running desktop.
  DesktopApplications();
  explicit DesktopApplications(std::vector<Rule> rules) : rules_(std::move(rules)) {}

  std::expected<ApplicationCounterpart, CounterpartRefusal> counterpart(std::string_view bundleIdentifier) const;

  // Why a launch started nothing: the entry or its program is not the system's, it asks for a
  // terminal or takes no URL where one was given (refused), or the start itself failed.
  enum class LaunchFailure { refused, failed };

  // Starts the desktop entry at this file URL, when it and its program are trusted: its Exec
  // line with every program named by its verified absolute path and its field codes filled in
  // (`url`, when given, for %u, %U, %f or %F; an entry without one of those is refused), in
  // launchEnvironment, detached from this program, in the home folder. The name the entry
  // shows (its desktop ID when it has none). Does not wait for the application.
  static std::expected<std::string, LaunchFailure> launch(std::string_view entryURL,
                                                          const std::optional<std::string>& url = std::nullopt);

  // The environment every started application gets: the system's program folders as PATH, and
  // of this program's environment only the user's identity, language, own folders, display and
  // session bus (HOME, USER, LOGNAME, LANG, LANGUAGE, LC_*, XDG_CONFIG_HOME, XDG_DATA_HOME,
  // XDG_CACHE_HOME, XDG_STATE_HOME, DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR,
  // XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, DBUS_SESSION_BUS_ADDRESS). Nothing that changes how a
  // program is found or loaded (PATH, LD_*, GIO_LAUNCH_DESKTOP, GIO and GTK modules) or which
  // programs and entries the system has (XDG_DATA_DIRS) passes.
  static std::vector<std::string> launchEnvironment();

  // Starts a verified program (absolute path, isTrustedProgram) with these arguments as
  // launch does; false when it could not be started.
  static bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

  // Whether the entry was installed by the system: it and every folder above it (and above
  // where its links lead) belong to root and are writable by nobody else (a folder with the
  // sticky bit keeps others from replacing root's files), and it is not in the user's own data
  // folder.
  static bool isTrustedEntry(const std::filesystem::path& entry);

  // Whether a program was installed by the system: a regular, executable file of root's that
  // nobody else may write, in folders as isTrustedEntry asks (for the path as written and where
  // its links lead).
  static bool isTrustedProgram(const std::filesystem::path& program);

  // The program an entry's Exec line starts, by its absolute path: a path as written, a bare
  // name looked up in the system's own program folders (/usr/local/bin, /usr/bin, /bin and
  // their sbin and games folders, never PATH), and after `env` and its assignments, the command
  // env starts. The reason ("no_exec", "not_found", "untrusted_program") when there is none or
  // it is not isTrustedProgram.
  static std::expected<std::filesystem::path, std::string> verifiedProgram(std::string_view execLine);

  // The command a service file the system installed gives for `busName` (under
  // "dbus-1/services" in each of `dataFolders`, then /usr/share), when its program is
  // `program` itself: the arguments after the program. Only files trusted as entries are (so
  // never the user's own, wherever the session bus would look) are read; one that declares
  // its name twice is skipped. None when no such file names that program.
  static std::optional<std::vector<std::string>> systemServiceArguments(
      std::string_view busName, const std::filesystem::path& program,
      const std::vector<std::filesystem::path>& dataFolders);

  // Whether two paths name the same file (after their links).
  static bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

  // The desktop ID of the default handler of a content type; none when there is none.
  static std::optional<std::string> defaultHandlerOf(std::string_view contentType);

 private:
  std::vector<Rule> rules_;
};

}  // namespace kiv
