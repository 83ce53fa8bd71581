#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

#include <filesystem>
#include <vector>

namespace kiv {
namespace {

using AuthError = KivVoicePeerAuthenticationError;
using Policy = KivVoicePeerAuthenticationPolicy;

bool equals(const std::optional<std::string>& value, std::string_view expected) {
  return value && *value == expected;
}

// Valid signature, and bundle and signing identifier both equal to `identifier`.
bool isGenuine(const KivVoiceCodeIdentity& identity, std::string_view identifier) {
  return identity.signatureIsValid && equals(identity.bundleIdentifier, identifier) &&
         equals(identity.signingIdentifier, identifier);
}

std::filesystem::path resolved(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) p = std::filesystem::absolute(path, ec).lexically_normal();
  return p;
}

std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    if (!c.empty()) out.push_back(c.native());
  }
  return out;
}

bool samePath(const std::string& a, const std::string& b) { return resolved(a) == resolved(b); }

bool sameNonEmptyHash(const std::optional<std::vector<std::uint8_t>>& peer,
                      const std::optional<std::vector<std::uint8_t>>& pinned) {
  return peer && !peer->empty() && pinned && *peer == *pinned;
}

// The peer runs the partner file of this program's own install, unchanged since its manifest was
// written, and neither program's install can be changed by anyone but its owner.
std::expected<void, AuthError> checkSameInstall(const KivVoiceCodeIdentity& own, const KivVoiceCodeIdentity& peer,
                                                const std::optional<KivVoiceCodeIdentity>& partner,
                                                std::string_view partnerIdentifier) {
  if (!partner || !isGenuine(*partner, partnerIdentifier) || !partner->executableFile)
    return std::unexpected(AuthError::missingInstalledPartner);
  if (!own.installIsProtected || !partner->installIsProtected) return std::unexpected(AuthError::unprotectedInstall);
  if (peer.executableFile != partner->executableFile || !sameNonEmptyHash(peer.cdHash, partner->cdHash))
    return std::unexpected(AuthError::notTheInstalledPartner);
  return {};
}

}  // namespace

std::optional<std::string> KivVoicePeerAuthenticationPolicy::normalized(const std::optional<std::string>& value) {
  // Text that is not UTF-8 cannot be an identifier that was ever issued.
  if (!value || !isValidUtf8(*value)) return std::nullopt;
  auto trimmed = safety_text::trimWhitespaceAndNewlines(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace {

constexpr std::string_view companionBundleName = "KivVoiceInputMethod.app";
constexpr std::string_view companionExecutableName = "KivVoiceInputMethod";

// "<Name>.app/Contents/MacOS/<Name>": the bundle; none for any other path.
std::optional<std::filesystem::path> bundleOfMainExecutable(const std::filesystem::path& executable) {
  if (!executable.is_absolute() || !executable.has_filename()) return std::nullopt;
  const auto macOS = executable.parent_path();
  const auto contents = macOS.parent_path();
  const auto bundle = contents.parent_path();
  if (macOS.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app" ||
      bundle.stem() != executable.filename())
    return std::nullopt;
  return bundle;
}

}  // namespace

std::optional<std::filesystem::path> KivVoicePeerAuthenticationPolicy::applicationOfInstalledCompanion(
    const std::filesystem::path& companionExecutable) {
  auto helper = bundleOfMainExecutable(companionExecutable);
  if (!helper || helper->filename() != companionBundleName || companionExecutable.filename() != companionExecutableName)
    return std::nullopt;
  const auto helpers = helper->parent_path();
  const auto contents = helpers.parent_path();
  const auto application = contents.parent_path();
  if (helpers.filename() != "Helpers" || contents.filename() != "Contents" || application.extension() != ".app")
    return std::nullopt;
  return application;
}

std::optional<std::filesystem::path> KivVoicePeerAuthenticationPolicy::companionOfInstalledApplication(
    const std::filesystem::path& applicationExecutable) {
  auto application = bundleOfMainExecutable(applicationExecutable);
  if (!application) return std::nullopt;
  return *application / "Contents" / "Helpers" / companionBundleName;
}

bool KivVoicePeerAuthenticationPolicy::isDescendant(const std::string& path, const std::string& bundlePath) {
  auto inner = components(resolved(path));
  auto bundle = components(resolved(bundlePath));
  if (inner.size() <= bundle.size()) return false;
  for (std::size_t i = 0; i < bundle.size(); ++i) {
    if (inner[i] != bundle[i]) return false;
  }
  return inner[bundle.size()] == "Contents";
}

std::expected<void, AuthError> KivVoicePeerAuthenticationPolicy::authenticate(
    const KivVoiceCodeIdentity& peer, const KivVoiceCodeIdentity& companion,
    const std::optional<KivVoiceCodeIdentity>& staticPartner, std::uint32_t expectedUser,
    const KivVoicePeerAuthenticationMode& mode) {
  if (peer.effectiveUserIdentifier != expectedUser) return std::unexpected(AuthError::wrongUser);
  if (!isGenuine(companion, companionBundleIdentifier)) return std::unexpected(AuthError::invalidCompanionIdentity);
  if (!isGenuine(peer, applicationBundleIdentifier) || peer.processIdentifier < 1)
    return std::unexpected(AuthError::invalidPeerIdentity);

  const auto* qa = std::get_if<KivVoicePeerAuthenticationMode::AdHocLocalQA>(&mode.value);
  if (!qa) return checkSameInstall(companion, peer, staticPartner, applicationBundleIdentifier);

  if (qa->expectedApplicationPath != localQAApplicationPath || !staticPartner || !staticPartner->bundleIdentifier ||
      !isGenuine(*staticPartner, applicationBundleIdentifier))
    return std::unexpected(AuthError::missingStaticQAIdentity);
  if (!sameNonEmptyHash(peer.cdHash, staticPartner->cdHash)) return std::unexpected(AuthError::qaCodeHashMismatch);
  if (!peer.mainExecutablePath || !staticPartner->mainExecutablePath ||
      !samePath(*peer.mainExecutablePath, *staticPartner->mainExecutablePath))
    return std::unexpected(AuthError::qaExecutablePathMismatch);
  return {};
}

std::expected<void, AuthError> KivVoicePeerAuthenticationPolicy::authenticateCompanion(
    const KivVoiceCodeIdentity& peer, const KivVoiceCodeIdentity& application,
    const std::optional<KivVoiceCodeIdentity>& staticPartner, std::uint32_t expectedUser,
    const KivVoiceCompanionAuthenticationMode& mode) {
  if (peer.effectiveUserIdentifier != expectedUser || application.effectiveUserIdentifier != expectedUser)
    return std::unexpected(AuthError::wrongUser);
  if (!isGenuine(application, applicationBundleIdentifier))
    return std::unexpected(AuthError::invalidApplicationIdentity);
  if (!isGenuine(peer, companionBundleIdentifier) || peer.processIdentifier < 1)
    return std::unexpected(AuthError::invalidCompanionPeerIdentity);

  const auto* qa = std::get_if<KivVoiceCompanionAuthenticationMode::AdHocLocalQA>(&mode.value);
  if (!qa) return checkSameInstall(application, peer, staticPartner, companionBundleIdentifier);

  if (!staticPartner || !staticPartner->bundleIdentifier || !isGenuine(*staticPartner, companionBundleIdentifier) ||
      !staticPartner->mainExecutablePath || !isDescendant(*staticPartner->mainExecutablePath, qa->expectedCompanionPath))
    return std::unexpected(AuthError::missingStaticQAIdentity);
  if (!sameNonEmptyHash(peer.cdHash, staticPartner->cdHash)) return std::unexpected(AuthError::qaCodeHashMismatch);
  if (!peer.mainExecutablePath || !samePath(*peer.mainExecutablePath, *staticPartner->mainExecutablePath))
    return std::unexpected(AuthError::qaExecutablePathMismatch);
  return {};
}

}  // namespace kiv
