#pragma once
// The default file manager's own search window, through the search provider it declares for
// the desktop shell (org.gnome.Shell.SearchProvider2, version 2): LaunchSearch hands it the
// words and it opens its window with them. Only LaunchSearch is ever called; the methods that
// return hits are not, so no hit reaches this program. The call goes only to the unique bus
// name of a process that runs exactly the program the file manager's trusted entry starts.
#include "platform/Workspace.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace kiv {

class FileManagerSearch {
 public:
  struct Provider {
    std::string desktopId;
    std::string busName;
    std::string objectPath;
    friend bool operator==(const Provider&, const Provider&) = default;
  };

  // The version 2 provider whose DesktopId is the default handler of folders, declared in
  // "gnome-shell/search-providers/*.ini" under the system data folders; none when the file
  // manager declares none.
  static std::optional<Provider> find();
  // The same among the declarations of these data folders, in their order. Only declarations
  // the system installed count (DesktopApplications::isTrustedEntry).
  static std::optional<Provider> find(std::string_view fileManagerDesktopId,
                                      const std::vector<std::filesystem::path>& dataFolders);

  // The words of a query, split at white space (as the shell splits what the user types).
  static std::vector<std::string> terms(std::string_view query);

  // The unique bus name of the process that serves the provider, when its executable
  // (/proc/PID/exe) is exactly the verified program of the file manager's trusted entry. A
  // provider not running is started here, never over D-Bus activation: that program with the
  // arguments of the system's own service file for the name
  // (DesktopApplications::systemServiceArguments), then awaited on the bus. Otherwise the
  // reason: "no_service", "no_owner", "untrusted_provider" or "bus_error". Blocks on
  // `connection` for at most `wait` in all.
  static std::expected<std::string, std::string> verifiedOwner(GDBusConnection* connection, const Provider& provider,
                                                               std::chrono::milliseconds wait);

  // Calls LaunchSearch with the terms and timestamp 0 (now) on the session bus, on the
  // verifiedOwner of the provider (an unverified one is refused), connecting and
  // waiting for the reply at most `wait` in all: accepted when the call returned without error
  // in time; refused for no terms, no session bus or a D-Bus error; noAnswer when the wait ran
  // out (a stopped or still starting file manager). Blocks the calling thread for up to `wait`:
  // never call it on the main thread.
  static FileSearchAnswer launchSearch(const Provider& provider, const std::vector<std::string>& terms,
                                       std::chrono::milliseconds wait);
};

}  // namespace kiv
