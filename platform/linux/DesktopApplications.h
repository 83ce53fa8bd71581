#pragma once
// The desktop's own applications that stand in for the macOS applications the built-in actions
// open, found through GIO: the default handler of a content type or URL scheme, or a known
// desktop ID. Only entries the system installed are opened (root's, in folders nobody else may
// change, outside the user's own data folder), as only signed applications are on macOS, and
// only when the program their Exec line starts is the system's too. What was checked is what
// runs: that program is started by its absolute path, never found on PATH, and a
// D-Bus-activatable entry is started over the session bus only when every service file the bus
// could start it from is the system's and names that same program.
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

  // Launches the desktop entry at this file URL with no files, when it and its program are
  // trusted: over D-Bus when the entry asks for it and activationIsTrusted, else its Exec line
  // with the verified program's absolute path. False when either is untrusted, or GIO could not
  // start it. Does not wait for the application.
  static bool launch(std::string_view entryURL);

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

  // Whether the session bus would start `busName` only from service files the system installed
  // that name `program`: every ".service" file declaring that name in the folders the session
  // bus reads ($XDG_RUNTIME_DIR, $XDG_DATA_HOME and each of $XDG_DATA_DIRS, then /usr/share,
  // under "dbus-1/services") must be trusted as entries are, outside the user's own folders,
  // and start `program`; and there must be one.
  static bool activationIsTrusted(std::string_view busName, const std::filesystem::path& program);

  // The desktop ID of the default handler of a content type; none when there is none.
  static std::optional<std::string> defaultHandlerOf(std::string_view contentType);

 private:
  std::vector<Rule> rules_;
};

}  // namespace kiv
