#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"

#include "common/Overloaded.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "platform/Bundle.h"
#include "textcore/VoiceL10n.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace fs = std::filesystem;

namespace {

using Property = InputSourceRegistry::Property;
using CompatibilityError = InputMethodCompatibilityService::ServiceError;

constexpr std::string_view readyMessage = "Browser and Electron input compatibility is ready.";
constexpr std::string_view disabledMessage = "Browser and Electron input compatibility is disabled.";
constexpr std::string_view stoppedMessage =
    "The KivVoice input helper is not running. The next dictation starts it again; Enable starts it now.";

bool hasString(const Json& info, std::string_view key, std::string_view expected) {
  auto it = info.find(key);
  return it != info.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

std::optional<bool> booleanProperty(const InputSourceRegistry& registry, const InputSourceRegistry::Source& source,
                                    Property key) {
  auto value = registry.property(source, key);
  if (!value || !std::holds_alternative<bool>(*value)) return std::nullopt;
  return std::get<bool>(*value);
}

bool stringProperty(const InputSourceRegistry& registry, const InputSourceRegistry::Source& source, Property key,
                    std::string_view expected) {
  auto value = registry.property(source, key);
  return value && std::holds_alternative<std::string>(*value) && std::get<std::string>(*value) == expected;
}

}  // namespace

// ---- file operations

std::expected<void, FileError> HelperFileManager::removeItem(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(FileError{ec, "remove"});
  return {};
}

// ---- errors

std::string InputMethodCompatibilityService::ServiceError::errorDescription() const {
  using E = ServiceError;
  return std::visit(
      Overloaded{
          [](const E::RegistrationFailed&) {
            return VoiceL10n::lookup("The desktop could not register the input helper.");
          },
          [](const E::EnableFailed&) {
            return VoiceL10n::lookup("The desktop could not enable the input helper.");
          },
          [](const E::DisableFailed&) {
            return VoiceL10n::lookup("The desktop could not disable the input helper.");
          },
          [](const E::HelperUnavailable&) {
            return VoiceL10n::lookup("The browser and Electron input helper is not included in this build.");
          },
          [](const E::InvalidBundledHelper&) {
            return VoiceL10n::lookup("The bundled input helper failed its signature or identity check.");
          },
          [](const E::UnsafeInstallDirectory&) {
            return VoiceL10n::lookup("The Input Methods folder could not be verified safely.");
          },
          [](const E::UnsafeExistingInstallation&) {
            return VoiceL10n::lookup("The existing KivVoice input helper could not be verified safely.");
          },
          [](const E::InputSourceUnavailable&) {
            return VoiceL10n::lookup("macOS did not expose the registered KivVoice input helper.");
          },
          [](const E::HelperStillRunning&) {
            return VoiceL10n::lookup("The existing KivVoice input helper could not be verified safely.");
          },
      },
      value);
}

namespace {

// The registry's status of a failed step, for the log only: the user's sentence says what failed.
std::string statusText(const InputMethodCompatibilityService::ServiceError& error) {
  using E = InputMethodCompatibilityService::ServiceError;
  return std::visit(Overloaded{[](const E::RegistrationFailed& e) { return " status=" + std::to_string(e.status); },
                               [](const E::EnableFailed& e) { return " status=" + std::to_string(e.status); },
                               [](const E::DisableFailed& e) { return " status=" + std::to_string(e.status); },
                               [](const auto&) { return std::string(); }},
                    error.value);
}

}  // namespace

std::string_view InputMethodCompatibilityService::ServiceError::logCode() const {
  using E = ServiceError;
  return std::visit(Overloaded{
                        [](const E::RegistrationFailed&) { return std::string_view("registration_failed"); },
                        [](const E::EnableFailed&) { return std::string_view("enable_failed"); },
                        [](const E::DisableFailed&) { return std::string_view("disable_failed"); },
                        [](const E::HelperUnavailable&) { return std::string_view("helper_unavailable"); },
                        [](const E::InvalidBundledHelper&) { return std::string_view("invalid_bundled_helper"); },
                        [](const E::UnsafeInstallDirectory&) { return std::string_view("unsafe_install_directory"); },
                        [](const E::UnsafeExistingInstallation&) {
                          return std::string_view("unsafe_existing_installation");
                        },
                        [](const E::InputSourceUnavailable&) { return std::string_view("input_source_unavailable"); },
                        [](const E::HelperStillRunning&) { return std::string_view("helper_still_running"); },
                    },
                    value);
}

// ---- the input source

std::optional<InputSourceRegistry::Source> helperInputSource(const InputSourceRegistry& registry) {
  const auto id = InputMethodCompatibilityService::helperBundleIdentifier;
  auto sources = registry.inputSources(id, true);
  if (sources.size() != 1) return std::nullopt;
  const auto& source = sources.front();
  if (!stringProperty(registry, source, Property::inputSourceID, id) ||
      !stringProperty(registry, source, Property::bundleID, id) ||
      !stringProperty(registry, source, Property::category, InputSourceRegistry::paletteCategory) ||
      booleanProperty(registry, source, Property::isEnableCapable) != true)
    return std::nullopt;
  return source;
}

bool InputMethodCompatibilityService::registeredInputSourceIsReady(const InputSourceRegistry& registry) {
  auto source = helperInputSource(registry);
  return source && booleanProperty(registry, *source, Property::isEnabled) == true;
}

const Logger& InputMethodCompatibilityService::logger() {
  static const Logger log("InputCompatibility");
  return log;
}

// ---- the service

InputMethodCompatibilityService::InputMethodCompatibilityService(Environment environment, fs::path mainBundleURL,
                                                                 fs::path homeDirectory)
    : env_(std::move(environment)),
      mainBundleURL_(std::move(mainBundleURL)),
      homeDirectory_(std::move(homeDirectory)) {}

fs::path InputMethodCompatibilityService::sourceURL() const {
  return KivVoiceInputMethodClient::shippedCompanionURL(mainBundleURL_);
}

// Not resolved: every check below looks at the links on this path rather than through them.
fs::path InputMethodCompatibilityService::inputMethodsDirectory() const {
  return homeDirectory_ / "Library" / "Input Methods";
}

fs::path InputMethodCompatibilityService::installedURL() const {
  return inputMethodsDirectory() / KivVoiceInputMethodClient::companionBundleName;
}

bool InputMethodCompatibilityService::exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool InputMethodCompatibilityService::isDirectoryWithoutSymlink(const fs::path& path,
                                                                const std::set<std::uint32_t>& owners) const {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && owners.contains(st.st_uid);
}

InputMethodCompatibilityService::Inspection InputMethodCompatibilityService::inspect(const fs::path& bundle) const {
  Inspection result;
  if (!isDirectoryWithoutSymlink(bundle, {env_.userIdentifier, 0})) return result;
  auto identity = env_.resolver.staticIdentity(bundle, env_.userIdentifier);
  if (identity && identity->signatureIsValid && identity->cdHash) result.hash = identity->cdHash;
  const Json info = Bundle::atPath(bundle).infoDictionary();
  auto invisible = info.find("ComponentInvisibleInSystemUI");
  result.valid = hasString(info, Bundle::bundleIdentifierKey, helperBundleIdentifier) &&
                 hasString(info, "TISInputSourceID", helperBundleIdentifier) &&
                 hasString(info, "InputMethodType", "palette") && invisible != info.end() &&
                 invisible->is_boolean() && !invisible->get<bool>() && identity && identity->signatureIsValid;
  return result;
}

std::optional<InputMethodCompatibilityService::Hash> InputMethodCompatibilityService::codeHash(
    std::int32_t processIdentifier) const {
  auto identity = env_.resolver.runningProcessIdentity(processIdentifier);
  if (!identity || !identity->signatureIsValid || !identity->cdHash) return std::nullopt;
  return identity->cdHash;
}

void InputMethodCompatibilityService::setState(State state, std::string message) {
  state_ = state;
  detailMessage_ = std::move(message);
}

void InputMethodCompatibilityService::refresh() {
  recompute();
  changed.emit();
}

void InputMethodCompatibilityService::recheck() {
  const State before = state_;
  std::string said = detailMessage_;
  recompute();
  if (state_ == before && detailMessage_.empty()) detailMessage_ = std::move(said);
  changed.emit();
}

void InputMethodCompatibilityService::recompute() {
  detailMessage_.clear();
  struct stat st {};
  if (::stat(sourceURL().c_str(), &st) != 0) return setState(State::unavailableInBuild, {});
  auto source = inspect(sourceURL());
  if (!source.valid) {
    return setState(State::unavailableInBuild,
                    CompatibilityError(CompatibilityError::InvalidBundledHelper{}).errorDescription());
  }
  // Ready only while the daemon lists the engine and the helper itself answers: an entry at
  // login or a listing alone says nothing of a helper that has died since.
  if (registeredInputSourceIsReady(env_.registry) && env_.helperAnswers()) {
    wasReady_ = true;
    return setState(State::ready, {});
  }
  setState(exists(installedURL()) ? State::installedDisabled : State::notInstalled,
           wasReady_ ? VoiceL10n::lookup(stoppedMessage) : std::string());
}

void InputMethodCompatibilityService::installAndEnable() {
  auto result = installAndEnableThrowing();
  if (result) {
    wasReady_ = true;
    setState(State::ready, VoiceL10n::lookup(readyMessage));
  } else {
    recompute();
    detailMessage_ = result.error().errorDescription();
    logger().error("Input compatibility setup failed code=%s%s", std::string(result.error().logCode()).c_str(),
                   statusText(result.error()).c_str());
  }
  changed.emit();
}

InputMethodCompatibilityService::Result<> InputMethodCompatibilityService::disableAndStop() {
  if (auto disabled = disableRegisteredInputSourceIfPresent(); !disabled) return disabled;
  wasReady_ = false;
  return stopRunningHelper();
}

void InputMethodCompatibilityService::disable() {
  auto result = disableAndStop();
  recompute();
  detailMessage_ = result ? VoiceL10n::lookup(disabledMessage) : result.error().errorDescription();
  changed.emit();
}

void InputMethodCompatibilityService::remove() {
  auto result = disableAndStop();
  if (result) result = removeInstalledHelperIfPresent();
  recompute();
  if (!result) {
    detailMessage_ = result.error().errorDescription();
    logger().error("Input compatibility removal failed code=%s%s", std::string(result.error().logCode()).c_str(),
                   statusText(result.error()).c_str());
  }
  changed.emit();
}

InputMethodCompatibilityService::Result<> InputMethodCompatibilityService::installAndEnableThrowing() {
  struct stat st {};
  if (::stat(sourceURL().c_str(), &st) != 0) return std::unexpected(CompatibilityError::HelperUnavailable{});
  if (!inspect(sourceURL()).valid) return std::unexpected(CompatibilityError::InvalidBundledHelper{});
  // The daemon learns the helper by its absolute path in this install; it is started from there.
  if (auto status = env_.registry.registerInputSource(sourceURL()); status != 0)
    return std::unexpected(CompatibilityError::RegistrationFailed{status});
  auto inputSource = helperInputSource(env_.registry);
  if (!inputSource) return std::unexpected(CompatibilityError::InputSourceUnavailable{});
  if (auto status = env_.registry.enable(*inputSource); status != 0) {
    return std::unexpected(CompatibilityError::EnableFailed{status});
  }
  // Another program may hold the engine's name (a helper of another copy of KivVoice): only
  // this install's helper answers this application.
  if (!env_.helperAnswers()) return std::unexpected(CompatibilityError::HelperStillRunning{});
  return {};
}

InputMethodCompatibilityService::Result<> InputMethodCompatibilityService::disableRegisteredInputSourceIfPresent() {
  // Disabled even when it is not enabled now: a helper that died, or a daemon that is gone, must
  // not leave the login entry that would start the helper again.
  auto source = helperInputSource(env_.registry);
  if (!source) return {};
  if (auto status = env_.registry.disable(*source); status != 0) {
    return std::unexpected(CompatibilityError::DisableFailed{status});
  }
  return {};
}

InputMethodCompatibilityService::Result<> InputMethodCompatibilityService::stopRunningHelper() {
  auto running = env_.workspace.runningApplications(helperBundleIdentifier);
  if (running.empty()) return {};
  auto source = inspect(sourceURL());
  if (!source.valid || !source.hash) return std::unexpected(CompatibilityError::HelperStillRunning{});
  std::error_code ec;
  const auto sourcePath = fs::weakly_canonical(sourceURL(), ec);
  if (ec) return std::unexpected(CompatibilityError::HelperStillRunning{});
  // Only this install's helper is asked to quit; anything else that calls itself the helper
  // blocks the change instead.
  for (const auto& application : running) {
    if (!application.bundleURL) return std::unexpected(CompatibilityError::HelperStillRunning{});
    auto bundlePath = fs::weakly_canonical(*application.bundleURL, ec);
    if (ec || bundlePath != sourcePath) return std::unexpected(CompatibilityError::HelperStillRunning{});
    // One that has ended meanwhile is stopped already (the helper's watchdog ends with it).
    if (codeHash(application.processIdentifier) != source.hash || !env_.workspace.terminate(application)) {
      if (env_.workspace.isTerminated(application)) continue;
      return std::unexpected(CompatibilityError::HelperStillRunning{});
    }
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    bool allEnded = true;
    for (const auto& application : running) allEnded = allEnded && env_.workspace.isTerminated(application);
    if (allEnded) return {};
    env_.sleep(std::chrono::milliseconds(50));
  }
  return std::unexpected(CompatibilityError::HelperStillRunning{});
}

InputMethodCompatibilityService::Result<> InputMethodCompatibilityService::removeInstalledHelperIfPresent() {
  const auto library = homeDirectory_ / "Library";
  if (!exists(library)) return {};
  if (!isDirectoryWithoutSymlink(library, {env_.userIdentifier}))
    return std::unexpected(CompatibilityError::UnsafeInstallDirectory{});
  const auto folder = inputMethodsDirectory();
  if (!exists(folder)) return {};
  if (!isDirectoryWithoutSymlink(folder, {env_.userIdentifier})) {
    return std::unexpected(CompatibilityError::UnsafeInstallDirectory{});
  }
  struct stat st {};
  if (::lstat(installedURL().c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(CompatibilityError::UnsafeExistingInstallation{});
  }
  if (st.st_uid != env_.userIdentifier || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)))
    return std::unexpected(CompatibilityError::UnsafeExistingInstallation{});
  if (!env_.fileManager.removeItem(installedURL())) {
    return std::unexpected(CompatibilityError::UnsafeExistingInstallation{});
  }
  return {};
}

}  // namespace kiv
