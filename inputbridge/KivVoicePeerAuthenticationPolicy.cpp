#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

#include <filesystem>
#include <vector>

namespace kiv {
namespace {

using Error = KivVoicePeerAuthenticationError;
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

std::expected<void, Error> checkProductionTeams(const KivVoiceCodeIdentity& own,
                                                const KivVoiceCodeIdentity& peer) {
  auto ownTeam = Policy::normalized(own.teamIdentifier);
  auto peerTeam = Policy::normalized(peer.teamIdentifier);
  if (!ownTeam || !peerTeam) return std::unexpected(Error::missingProductionTeam);
  if (*ownTeam != *peerTeam) return std::unexpected(Error::teamMismatch);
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

bool KivVoicePeerAuthenticationPolicy::isDescendant(const std::string& path, const std::string& bundlePath) {
  auto inner = components(resolved(path));
  auto bundle = components(resolved(bundlePath));
  if (inner.size() <= bundle.size()) return false;
  for (std::size_t i = 0; i < bundle.size(); ++i) {
    if (inner[i] != bundle[i]) return false;
  }
  return inner[bundle.size()] == "Contents";
}

std::expected<void, Error> KivVoicePeerAuthenticationPolicy::authenticate(
    const KivVoiceCodeIdentity& peer, const KivVoiceCodeIdentity& companion,
    const std::optional<KivVoiceCodeIdentity>& staticQA, std::uint32_t expectedUser,
    const KivVoicePeerAuthenticationMode& mode) {
  if (peer.effectiveUserIdentifier != expectedUser) return std::unexpected(Error::wrongUser);
  if (!isGenuine(companion, companionBundleIdentifier)) return std::unexpected(Error::invalidCompanionIdentity);
  if (!isGenuine(peer, applicationBundleIdentifier) || peer.processIdentifier < 1)
    return std::unexpected(Error::invalidPeerIdentity);

  const auto* qa = std::get_if<KivVoicePeerAuthenticationMode::AdHocLocalQA>(&mode.value);
  if (!qa) return checkProductionTeams(companion, peer);

  if (qa->expectedApplicationPath != localQAApplicationPath || !staticQA || !staticQA->bundleIdentifier ||
      !isGenuine(*staticQA, applicationBundleIdentifier))
    return std::unexpected(Error::missingStaticQAIdentity);
  if (!sameNonEmptyHash(peer.cdHash, staticQA->cdHash)) return std::unexpected(Error::qaCodeHashMismatch);
  if (!peer.mainExecutablePath || !staticQA->mainExecutablePath ||
      !samePath(*peer.mainExecutablePath, *staticQA->mainExecutablePath))
    return std::unexpected(Error::qaExecutablePathMismatch);
  return {};
}

std::expected<void, Error> KivVoicePeerAuthenticationPolicy::authenticateCompanion(
    const KivVoiceCodeIdentity& peer, const KivVoiceCodeIdentity& application,
    const std::optional<KivVoiceCodeIdentity>& staticQA, std::uint32_t expectedUser,
    const KivVoiceCompanionAuthenticationMode& mode) {
  if (peer.effectiveUserIdentifier != expectedUser || application.effectiveUserIdentifier != expectedUser)
    return std::unexpected(Error::wrongUser);
  if (!isGenuine(application, applicationBundleIdentifier))
    return std::unexpected(Error::invalidApplicationIdentity);
  if (!isGenuine(peer, companionBundleIdentifier) || peer.processIdentifier < 1)
    return std::unexpected(Error::invalidCompanionPeerIdentity);

  const auto* qa = std::get_if<KivVoiceCompanionAuthenticationMode::AdHocLocalQA>(&mode.value);
  if (!qa) return checkProductionTeams(application, peer);

  if (!staticQA || !staticQA->bundleIdentifier || !isGenuine(*staticQA, companionBundleIdentifier) ||
      !staticQA->mainExecutablePath || !isDescendant(*staticQA->mainExecutablePath, qa->expectedCompanionPath))
    return std::unexpected(Error::missingStaticQAIdentity);
  if (!sameNonEmptyHash(peer.cdHash, staticQA->cdHash)) return std::unexpected(Error::qaCodeHashMismatch);
  if (!peer.mainExecutablePath || !samePath(*peer.mainExecutablePath, *staticQA->mainExecutablePath))
    return std::unexpected(Error::qaExecutablePathMismatch);
  return {};
}

}  // namespace kiv
