#pragma once
// The desktop's own applications that stand in for the macOS applications the built-in actions
// open, found through GIO: the default handler of a content type or URL scheme, or a known
// desktop ID. Only entries the system installed are opened (root's, in folders nobody else may
// change, outside the user's own data folder), as only signed applications are on macOS, and
// they are launched through GIO, which also starts D-Bus-activatable ones over the session bus.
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

  // Launches the desktop entry at this file URL with no files, when it is trusted; false when it
  // is not, or GIO could not start it. Does not wait for the application.
  static bool launch(std::string_view entryURL);

  // Whether the entry was installed by the system: it and every folder above it (and above
  // where its links lead) belong to root and are writable by nobody else (a folder with the
  // sticky bit keeps others from replacing root's files), and it is not in the user's own data
  // folder.
  static bool isTrustedEntry(const std::filesystem::path& entry);

  // The desktop ID of the default handler of a content type; none when there is none.
  static std::optional<std::string> defaultHandlerOf(std::string_view contentType);

 private:
  std::vector<Rule> rules_;
};

}  // namespace kiv
