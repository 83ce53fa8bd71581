#include "KivVoiceInputMethod/KivVoicePeerAuthenticator.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

using Policy = KivVoicePeerAuthenticationPolicy;

bool carriesIdentifiers(const KivVoiceCodeIdentity& id, std::string_view identifier) {
  return id.signatureIsValid && id.bundleIdentifier == identifier && id.signingIdentifier == identifier;
}

}  // namespace

std::expected<KivVoicePeerAuthenticator, KivVoicePeerAuthenticator::ConfigurationError>
KivVoicePeerAuthenticator::make(const Bundle& bundle, std::shared_ptr<const KivVoiceSecurityIdentityResolver> resolver) {
  KivVoicePeerAuthenticator authenticator;
  authenticator.effectiveUserIdentifier_ = static_cast<std::uint32_t>(::geteuid());
  const auto euid = authenticator.effectiveUserIdentifier_;

  // Only a Boolean true selects the QA mode; the string "true" does not.
  const Json* qaKey = bundle.objectForInfoDictionaryKey(adHocQAModeKey);
  bool qaMode = qaKey && qaKey->is_boolean() && qaKey->get<bool>();
  if (qaMode)
    authenticator.mode_ = {KivVoicePeerAuthenticationMode::AdHocLocalQA{std::string(Policy::localQAApplicationPath)}};

  auto own = resolver->currentProcessIdentity();
  if (!own || own->effectiveUserIdentifier != euid || !carriesIdentifiers(*own, Policy::companionBundleIdentifier))
    return std::unexpected(ConfigurationError::invalidCompanionIdentity);
  authenticator.companionIdentity_ = *own;

  if (auto* qa = std::get_if<KivVoicePeerAuthenticationMode::AdHocLocalQA>(&authenticator.mode_.value)) {
    if (qa->expectedApplicationPath != Policy::localQAApplicationPath)
      return std::unexpected(ConfigurationError::invalidQAApplication);
    auto application = resolver->staticIdentity(qa->expectedApplicationPath, euid);
    if (!application || !carriesIdentifiers(*application, Policy::applicationBundleIdentifier) ||
        !application->cdHash || application->cdHash->empty() || !application->mainExecutablePath)
      return std::unexpected(ConfigurationError::invalidQAApplication);
    authenticator.staticQAApplicationIdentity_ = std::move(application);
  } else {
    // Production: the application is the one of this helper's own install, whose files only
    // their owner can change; a helper anywhere else (a copy in the home folder, a build's own
    // folder) does not start.
    auto application = own->mainExecutablePath
                           ? Policy::applicationOfInstalledCompanion(*own->mainExecutablePath)
                           : std::nullopt;
    if (!own->installIsProtected || !application) return std::unexpected(ConfigurationError::invalidProductionCompanion);
    auto installed = resolver->staticIdentity(*application, euid);
    if (!installed || !carriesIdentifiers(*installed, Policy::applicationBundleIdentifier) ||
        !installed->installIsProtected || !installed->executableFile || !installed->mainExecutablePath)
      return std::unexpected(ConfigurationError::invalidProductionCompanion);
    authenticator.installedApplicationURL_ = *application;
    authenticator.staticQAApplicationIdentity_ = std::move(installed);
  }
  authenticator.resolver_ = std::move(resolver);
  return authenticator;
}

std::optional<KivVoiceCodeIdentity> KivVoicePeerAuthenticator::staticApplicationIdentity() const {
  if (installedApplicationURL_.empty()) return staticQAApplicationIdentity_;
  // The application read at start, while its file is still the same one; an application
  // replaced since (an update) is read again.
  struct stat st {};
  const auto& known = *staticQAApplicationIdentity_;
  if (::stat(known.mainExecutablePath->c_str(), &st) == 0 &&
      KivVoiceFileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} ==
          known.executableFile)
    return known;
  return resolver_->staticIdentity(installedApplicationURL_, effectiveUserIdentifier_);
}

std::expected<KivVoicePeerAuthenticator::AuthenticatedPeer, KivVoicePeerAuthenticator::AuthenticationError>
KivVoicePeerAuthenticator::authenticate(int socket) const {
  auto peer = resolver_->connectedPeerIdentity(socket);
  if (!peer) return std::unexpected(AuthenticationError::peerIdentityUnavailable);
  if (!Policy::authenticate(*peer, companionIdentity_, staticApplicationIdentity(), effectiveUserIdentifier_, mode_))
    return std::unexpected(AuthenticationError::policyRejected);
  return AuthenticatedPeer{};
}

}  // namespace kiv
