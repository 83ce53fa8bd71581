#pragma once
// Decides for every accepted connection whether the connecting process is the genuine
// application of the same user. Configured once at start from the helper's own bundle and code
// identity; it refuses to be configured (so the helper does not start) when the helper itself
// is not the genuine helper, when production finds no genuine application in the helper's own
// install (the bundle that holds it in Contents/Helpers) or that install can be changed by
// others, or when the QA mode finds no genuine application at its expected path. Immutable
// afterwards, so usable from any thread.
#include "inputbridge/KivVoiceCodeIdentity.h"
#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"
#include "platform/Bundle.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace kiv {

class KivVoicePeerAuthenticator {
 public:
  enum class ConfigurationError { invalidCompanionIdentity, invalidProductionCompanion, invalidQAApplication };
  enum class AuthenticationError { peerIdentityUnavailable, policyRejected };
  // Marks a peer that passed; carries nothing.
  struct AuthenticatedPeer {};

  static constexpr std::string_view adHocQAModeKey = "KivVoiceAdHocQAMode";

  // `bundle` is the helper's main bundle.
  static std::expected<KivVoicePeerAuthenticator, ConfigurationError> make(
      const Bundle& bundle, std::shared_ptr<const KivVoiceSecurityIdentityResolver> resolver);

  // `socket` is a connected Unix-domain socket; nothing is read from it. Why a peer was refused
  // is not kept.
  std::expected<AuthenticatedPeer, AuthenticationError> authenticate(int socket) const;

  const KivVoicePeerAuthenticationMode& mode() const { return mode_; }
  const KivVoiceCodeIdentity& companionIdentity() const { return companionIdentity_; }
  // The application read from disk: the pinned copy (QA mode) or the one of the helper's own
  // install (production).
  const std::optional<KivVoiceCodeIdentity>& staticQAApplicationIdentity() const {
    return staticQAApplicationIdentity_;
  }
  // Production: the bundle of the application of the helper's own install; empty in QA mode.
  const std::filesystem::path& installedApplicationURL() const { return installedApplicationURL_; }
  std::uint32_t effectiveUserIdentifier() const { return effectiveUserIdentifier_; }

 private:
  KivVoicePeerAuthenticator() = default;
  // The application as a connection is judged against.
  std::optional<KivVoiceCodeIdentity> staticApplicationIdentity() const;

  KivVoicePeerAuthenticationMode mode_;
  KivVoiceCodeIdentity companionIdentity_;
  std::optional<KivVoiceCodeIdentity> staticQAApplicationIdentity_;
  std::filesystem::path installedApplicationURL_;
  std::uint32_t effectiveUserIdentifier_ = 0;
  std::shared_ptr<const KivVoiceSecurityIdentityResolver> resolver_;
};

}  // namespace kiv
