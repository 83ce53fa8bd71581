#pragma once
// The input-source registry on a desktop that runs IBus. IBus loads no engine from a folder:
// an engine program registers itself with the user's daemon while it runs. So:
// - registering a bundle starts its program (detached, in a session of its own) unless the
//   daemon already lists its engine, and waits a bounded time for the daemon to list it;
// - a source is listed while the daemon is reachable and lists the engine, and among the
//   installed ones also while its login entry is there;
// - enabling writes a login autostart entry that starts the program at each login, and
//   disabling removes it (the program itself is stopped by the caller, which checks whose it
//   is); a source is enabled while that entry exists and the daemon lists the engine.
// The user's own list of input methods is never changed. Calls to the daemon are bounded.
#include "platform/InputSourceRegistry.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct _GDBusConnection;

namespace kiv {

class IBusInputSourceRegistry final : public InputSourceRegistry {
 public:
  // No IBus daemon answers.
  static constexpr std::int32_t daemonUnavailableStatus = -1;
  // The program did not start, or its engine was not listed in time.
  static constexpr std::int32_t helperDidNotRegisterStatus = -2;
  // The autostart entry could not be written or removed.
  static constexpr std::int32_t autostartEntryFailedStatus = -3;

  struct Environment {
    // Where login autostart entries live: $XDG_CONFIG_HOME/autostart.
    std::filesystem::path autostartFolder;
    // How long registration waits for the daemon to list the engine.
    std::chrono::milliseconds registrationWait{3000};
    // Longest wait for one answer of the daemon.
    std::chrono::milliseconds callTimeout{500};
    // Starts the program detached; the default spawns it in a session of its own.
    std::function<bool(const std::filesystem::path& executable)> startProgram;
  };

  // The source identifier the registry knows: the engine's name, the helper's bundle identifier.
  explicit IBusInputSourceRegistry(std::string engineName, Environment environment);
  // This user's: autostart under $XDG_CONFIG_HOME (else ~/.config).
  explicit IBusInputSourceRegistry(std::string engineName);
  ~IBusInputSourceRegistry() override;

  std::int32_t registerInputSource(const std::filesystem::path& bundleURL) override;
  std::vector<Source> inputSources(std::string_view inputSourceID, bool includeAllInstalled) const override;
  std::optional<Value> property(const Source& source, Property key) const override;
  std::int32_t enable(const Source& source) override;
  std::int32_t disable(const Source& source) override;

  // Starts the helper bundle's program when its login entry is there and the daemon answers
  // without listing its engine (the helper died or was stopped since); waits for nothing.
  // Whether it was started.
  bool startIfEnabledButNotListed(const std::filesystem::path& bundleURL);

  std::filesystem::path autostartEntry() const;
  // Whether the daemon on `connection` lists `engine` among its active engines, the ones of
  // running components (engines registered at run time are listed nowhere else); none when it
  // does not answer within `timeout`.
  static std::optional<bool> listsEngine(_GDBusConnection* connection, const std::string& engine,
                                         std::chrono::milliseconds timeout);
  // The autostart entry's text for a program.
  static std::optional<std::string> autostartEntryText(const std::filesystem::path& executable);

 private:
  // None when no daemon answers.
  std::optional<bool> daemonListsEngine() const;
  // A reference of the caller's own, none when no daemon is reachable.
  _GDBusConnection* connection() const;

  std::string engineName_;
  Environment environment_;
  std::filesystem::path executable_;
  mutable std::mutex connectionMutex_;
  mutable _GDBusConnection* connection_ = nullptr;
  mutable std::string connectionAddress_;
};

}  // namespace kiv
