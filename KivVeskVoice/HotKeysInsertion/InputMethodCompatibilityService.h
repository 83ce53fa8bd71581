#pragma once
// The application's side of its input-method helper. The helper runs from the application's own
// install (Contents/Helpers inside the application's bundle), never from a copy: enabling
// checks the shipped helper, registers it with the user's input-method daemon by its absolute
// path, enables it and asks it to answer; disabling turns it off and stops it. It publishes one
// state and one sentence for the user, and the fact the insertion service asks before it offers
// the helper's route.
//
// All operations are synchronous, on the main thread; stopping a running helper may wait up to
// a second. No operation throws: failures become the published message and state.
#include "common/FileError.h"
#include "common/Logger.h"
#include "common/Signal.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "platform/InputSourceRegistry.h"
#include "platform/Workspace.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kiv {

// The file operations the service uses. The real one works on this machine's file system and
// never follows a symbolic link it is asked to remove.
class HelperFileManager {
 public:
  virtual ~HelperFileManager() = default;
  // Removes an entry and, for a folder, everything inside; a link is removed, not its target.
  virtual std::expected<void, FileError> removeItem(const std::filesystem::path& path);
};

class InputMethodCompatibilityService {
 public:
  enum class State { unavailableInBuild, notInstalled, updateAvailable, installedDisabled, ready, invalidInstallation };

  struct ServiceError {
    struct RegistrationFailed {
      std::int32_t status = 0;
      friend bool operator==(const RegistrationFailed&, const RegistrationFailed&) = default;
    };
    struct EnableFailed {
      std::int32_t status = 0;
      friend bool operator==(const EnableFailed&, const EnableFailed&) = default;
    };
    struct DisableFailed {
      std::int32_t status = 0;
      friend bool operator==(const DisableFailed&, const DisableFailed&) = default;
    };
#define KIV_COMPATIBILITY_ERROR_CASE(Name) \
  struct Name {                            \
    friend bool operator==(const Name&, const Name&) = default; \
  }
    KIV_COMPATIBILITY_ERROR_CASE(HelperUnavailable);
    KIV_COMPATIBILITY_ERROR_CASE(InvalidBundledHelper);
    KIV_COMPATIBILITY_ERROR_CASE(UnsafeInstallDirectory);
    KIV_COMPATIBILITY_ERROR_CASE(UnsafeExistingInstallation);
    KIV_COMPATIBILITY_ERROR_CASE(InputSourceUnavailable);
    KIV_COMPATIBILITY_ERROR_CASE(HelperStillRunning);
#undef KIV_COMPATIBILITY_ERROR_CASE

    using Case = std::variant<RegistrationFailed, EnableFailed, DisableFailed, HelperUnavailable, InvalidBundledHelper,
                              UnsafeInstallDirectory, UnsafeExistingInstallation, InputSourceUnavailable,
                              HelperStillRunning>;

    template <class C>
      requires std::is_constructible_v<Case, C>
    ServiceError(C value) : value(std::move(value)) {}

    template <class C>
    bool is() const {
      return std::holds_alternative<C>(value);
    }

    std::string errorDescription() const;
    // The code written to the log.
    std::string_view logCode() const;

    Case value;
    friend bool operator==(const ServiceError&, const ServiceError&) = default;
  };

  // What the service works with; all must outlive it.
  struct Environment {
    const KivVoiceSecurityIdentityResolver& resolver;
    Workspace& workspace;
    InputSourceRegistry& registry;
    HelperFileManager& fileManager;
    // Waits between the checks of a helper being stopped.
    std::function<void(std::chrono::milliseconds)> sleep;
    std::uint32_t userIdentifier;
    // Whether the running helper takes a connection from this application, passes its identity
    // check and answers a frame that is no request (nothing is inserted).
    std::function<bool()> helperAnswers = [] { return true; };
  };

  static constexpr std::string_view helperBundleIdentifier = "com.kivvoice.inputmethod";

  // `state` is unavailableInBuild and the message empty until the first refresh().
  InputMethodCompatibilityService(Environment environment, std::filesystem::path mainBundleURL,
                                  std::filesystem::path homeDirectory);

  State state() const { return state_; }
  const std::string& detailMessage() const { return detailMessage_; }
  // Emitted once at the end of every operation below.
  Signal<> changed;

  void refresh();
  // refresh() for the helper's starting or ending, which the user did not ask about: the
  // sentence of an operation stays while the state it speaks of still holds.
  void recheck();
  void installAndEnable();
  void disable();
  void remove();

  // The helper's input source is listed, usable and enabled: what the insertion service asks
  // before it offers the helper's route. The daemon lists it only while the helper runs.
  static bool registeredInputSourceIsReady(const InputSourceRegistry& registry);
  static bool helperIsEnabled(const InputSourceRegistry& registry) { return registeredInputSourceIsReady(registry); }

  // The helper inside the application: the one that runs.
  std::filesystem::path sourceURL() const;
  // Where earlier versions copied the helper (~/Library/Input Methods/KivVoiceInputMethod.app);
  // such a copy never starts now, and Remove… deletes it.
  std::filesystem::path installedURL() const;
  std::filesystem::path inputMethodsDirectory() const;

  static const Logger& logger();

 private:
  using Hash = std::vector<std::uint8_t>;
  template <class T = void>
  using Result = std::expected<T, ServiceError>;

  // One look at a bundle: whether it is a valid helper, and its code hash while its signature
  // holds. Each look hashes the executable once.
  struct Inspection {
    bool valid = false;
    std::optional<Hash> hash;
  };

  Result<> installAndEnableThrowing();
  Result<> stopRunningHelper();
  Result<> removeInstalledHelperIfPresent();
  Result<> disableRegisteredInputSourceIfPresent();
  // Disables the input source and stops the running helper.
  Result<> disableAndStop();
  void setState(State state, std::string message);
  // refresh() without the announcement, for the operations that end with one of their own.
  void recompute();

  bool isDirectoryWithoutSymlink(const std::filesystem::path& path, const std::set<std::uint32_t>& owners) const;
  Inspection inspect(const std::filesystem::path& bundle) const;
  std::optional<Hash> codeHash(std::int32_t processIdentifier) const;
  static bool exists(const std::filesystem::path& path);

  Environment env_;
  std::filesystem::path mainBundleURL_;
  std::filesystem::path homeDirectory_;
  State state_ = State::unavailableInBuild;
  std::string detailMessage_;
  // Whether the helper was ready since it was last enabled: one that is not any more stopped.
  bool wasReady_ = false;
};

// The registry's one usable source of the helper, found as the insertion service and the
// installation both need it; none when it is missing, ambiguous or not enable-capable.
std::optional<InputSourceRegistry::Source> helperInputSource(const InputSourceRegistry& registry);

}  // namespace kiv
