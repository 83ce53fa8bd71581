#pragma once
// The application's end of the bridge. A client exists only when the application can vouch for
// its own code and has settled how it recognises the genuine helper; each submit then makes one
// connection, authenticates the helper, sends one request frame and reads one response frame.
// The answer separates what the caller may do next: "blocked" means the request cannot have
// reached the helper whole, so another route may insert the text; after the first byte has
// left, every failure is "ambiguous".
#include "inputbridge/BridgeSocketIO.h"
#include "inputbridge/BridgeSocketWaiter.h"
#include "inputbridge/KivVoiceCodeIdentity.h"
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"
#include "inputbridge/KivVoiceInputMethodResponse.h"
#include "inputbridge/KivVoicePeerAuthenticationPolicy.h"
#include "inputbridge/KivVoiceSecurityIdentityResolver.h"

#include "common/CanonicalJson.h"
#include "platform/AppPaths.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace kiv {

class KivVoiceInputMethodClient final {
 public:
  // The operating-system services a client uses; system() gives the real ones.
  struct Environment {
    std::shared_ptr<const KivVoiceSecurityIdentityResolver> resolver;
    std::shared_ptr<BridgeSocketWaiter> waiter;
    AppPathsEnvironment paths;  // the home folder and the user's temporary folder
    static Environment system();
  };

  static constexpr std::string_view adHocQAModeKey = "KivVoiceAdHocQAMode";
  static constexpr std::string_view companionBundleName = "KivVoiceInputMethod.app";

  // Whether the running program could ever use the helper: it is the validly signed
  // application of this user, and either its install holds the genuine helper and only their
  // owner can change them (production) or it selects the local QA mode. Where it cannot, the
  // helper's route is never offered, so there is nothing to set up.
  static bool applicationCanUseHelper(const Json& infoDictionary, const KivVoiceSecurityIdentityResolver& resolver);

  // `bundleURL` and `infoDictionary` are the application's bundle and its information
  // properties. None when the running code is not the validly signed application of this
  // user, when production finds no genuine helper in the application's own install or that
  // install can be changed by others, or when the QA pinning of the helper fails.
  static std::optional<KivVoiceInputMethodClient> make(const std::filesystem::path& bundleURL,
                                                       const Json& infoDictionary,
                                                       const std::filesystem::path& userTemporaryDirectory,
                                                       Environment environment = Environment::system());
  // The same, in the user's temporary folder as both programs find it; none when that folder
  // cannot be had safely.
  static std::optional<KivVoiceInputMethodClient> make(const std::filesystem::path& bundleURL,
                                                       const Json& infoDictionary,
                                                       Environment environment = Environment::system());

  // Blocks the calling thread (never the main one). Never fails: every outcome is a response.
  KivVoiceInputMethodResponse submit(const KivVoiceInputMethodInsertRequest& request, BridgeDate now) const;

  // Whether a helper takes a connection, passes this application's check of it and answers a
  // frame that is no request (which it refuses, inserting nothing). Blocks the calling thread
  // for at most the bridge's time-outs.
  bool reachesHelper() const;

  // The helper shipped inside the application's bundle: the one that runs.
  static std::filesystem::path shippedCompanionURL(const std::filesystem::path& bundleURL);

  const KivVoiceCodeIdentity& applicationIdentity() const { return applicationIdentity_; }
  // The helper read from disk: the one of the application's own install (production) or the
  // pinned copy in the application's bundle (QA mode).
  const std::optional<KivVoiceCodeIdentity>& staticQACompanionIdentity() const { return staticQACompanionIdentity_; }
  const KivVoiceCompanionAuthenticationMode& mode() const { return mode_; }
  std::uint32_t effectiveUserIdentifier() const { return effectiveUserIdentifier_; }
  const std::filesystem::path& userTemporaryDirectory() const { return userTemporaryDirectory_; }

 private:
  KivVoiceInputMethodClient() = default;
  bool validateSocketFilesystem() const;
  // A connection to the authenticated helper; an invalid one when there is none.
  BridgeConnection connectToHelper() const;
  // The helper's one response frame, within the bridge's time-outs; none when it does not come whole.
  std::optional<KivVoiceInputMethodResponse> receiveResponse(const BridgeConnection& connection) const;

  KivVoiceCodeIdentity applicationIdentity_;
  std::optional<KivVoiceCodeIdentity> staticQACompanionIdentity_;
  KivVoiceCompanionAuthenticationMode mode_;
  std::uint32_t effectiveUserIdentifier_ = 0;
  std::filesystem::path userTemporaryDirectory_;
  Environment environment_;
};

}  // namespace kiv
