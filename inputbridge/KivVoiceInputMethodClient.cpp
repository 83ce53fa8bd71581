#include "inputbridge/KivVoiceInputMethodClient.h"

#include "inputbridge/BridgeSocketIO.h"
#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputBridgePolicy.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "inputbridge/KivVoiceSocketFilePolicy.h"

#include <array>
#include <span>

#include <sys/socket.h>
#include <unistd.h>

namespace kiv {
namespace {

using Response = KivVoiceInputMethodResponse;

std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto r = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

std::filesystem::path homeDirectory(const AppPathsEnvironment& paths) {
  return paths.home && paths.home->starts_with('/') ? std::filesystem::path(*paths.home) : "/";
}

bool isGenuine(const KivVoiceCodeIdentity& id, std::string_view identifier) {
  return id.signatureIsValid && id.bundleIdentifier == identifier && id.signingIdentifier == identifier;
}

// Only a Boolean true selects the QA mode; a string "true" or a number does not.
bool selectsQAMode(const Json& info) {
  if (!info.is_object()) return false;
  auto key = info.find(KivVoiceInputMethodClient::adHocQAModeKey);
  return key != info.end() && key->is_boolean() && key->get<bool>();
}

// The running program's identity when it is the genuine application of this user.
std::optional<KivVoiceCodeIdentity> genuineApplication(const KivVoiceSecurityIdentityResolver& resolver) {
  auto own = resolver.currentProcessIdentity();
  if (!own || own->effectiveUserIdentifier != static_cast<std::uint32_t>(::geteuid()) ||
      !isGenuine(*own, KivVoicePeerAuthenticationPolicy::applicationBundleIdentifier))
    return std::nullopt;
  return own;
}

}  // namespace

bool KivVoiceInputMethodClient::applicationCanUseHelper(const Json& info,
                                                        const KivVoiceSecurityIdentityResolver& resolver) {
  auto own = genuineApplication(resolver);
  return own && (selectsQAMode(info) || KivVoicePeerAuthenticationPolicy::normalized(own->teamIdentifier));
}

KivVoiceInputMethodClient::Environment KivVoiceInputMethodClient::Environment::system() {
  return {std::make_shared<LinuxSecurityIdentityResolver>(), std::make_shared<PollSocketWaiter>(),
          AppPathsEnvironment::current()};
}

std::filesystem::path KivVoiceInputMethodClient::installedCompanionURL(const std::filesystem::path& home) {
  return resolved(home / "Library" / "Input Methods" / companionBundleName);
}

std::filesystem::path KivVoiceInputMethodClient::shippedCompanionURL(const std::filesystem::path& bundleURL) {
  return bundleURL / "Contents" / "Helpers" / companionBundleName;
}

std::optional<KivVoiceInputMethodClient> KivVoiceInputMethodClient::make(
    const std::filesystem::path& bundleURL, const Json& info,
    const std::filesystem::path& userTemporaryDirectory, Environment environment) {
  using AuthPolicy = KivVoicePeerAuthenticationPolicy;
  KivVoiceInputMethodClient client;
  client.effectiveUserIdentifier_ = static_cast<std::uint32_t>(::geteuid());
  client.userTemporaryDirectory_ = userTemporaryDirectory;
  const auto& resolver = *environment.resolver;

  auto own = genuineApplication(resolver);
  if (!own) return std::nullopt;
  client.applicationIdentity_ = *own;

  if (!selectsQAMode(info)) {
    if (!AuthPolicy::normalized(own->teamIdentifier)) return std::nullopt;
    client.mode_ = {KivVoiceCompanionAuthenticationMode::Production{}};
  } else {
    auto installedURL = installedCompanionURL(homeDirectory(environment.paths));
    auto installed = resolver.staticIdentity(installedURL, client.effectiveUserIdentifier_);
    auto shipped = resolver.staticIdentity(shippedCompanionURL(bundleURL), client.effectiveUserIdentifier_);
    if (!installed || !shipped || !installed->signatureIsValid || !shipped->signatureIsValid ||
        !isGenuine(*installed, AuthPolicy::companionBundleIdentifier))
      return std::nullopt;
    // The installed copy must be exactly the build shipped with this application.
    if (!installed->cdHash || installed->cdHash->empty() || shipped->cdHash != installed->cdHash)
      return std::nullopt;
    client.staticQACompanionIdentity_ = *installed;
    client.mode_ = {KivVoiceCompanionAuthenticationMode::AdHocLocalQA{installedURL.string()}};
  }
  client.environment_ = std::move(environment);
  return client;
}

std::optional<KivVoiceInputMethodClient> KivVoiceInputMethodClient::make(const std::filesystem::path& bundleURL,
                                                                        const Json& info, Environment environment) {
  auto temporary = AppPaths(environment.paths).userTemporaryDirectory();
  if (!temporary) return std::nullopt;
  return make(bundleURL, info, *temporary, std::move(environment));
}

bool KivVoiceInputMethodClient::validateSocketFilesystem() const {
  auto directory = KivVoiceSocketFileSnapshot::ofPath(
      KivVoiceInputBridgeSocketLocation::directoryURL(userTemporaryDirectory_));
  auto socket =
      KivVoiceSocketFileSnapshot::ofPath(KivVoiceInputBridgeSocketLocation::socketURL(userTemporaryDirectory_));
  return directory && socket &&
         KivVoiceSocketFilePolicy::validateDirectory(*directory, effectiveUserIdentifier_) &&
         KivVoiceSocketFilePolicy::validateSocket(*socket, effectiveUserIdentifier_);
}

KivVoiceInputMethodResponse KivVoiceInputMethodClient::submit(const KivVoiceInputMethodInsertRequest& request,
                                                              BridgeDate now) const {
  // Nothing has been sent until the frame's first byte leaves: every failure is "blocked".
  KivVoiceInputMethodRequestGate gate;
  if (!gate.validate(request, now)) return Response::blocked;
  if (!validateSocketFilesystem()) return Response::blocked;
  auto address =
      KivVoiceInputBridgeSocketLocation::socketAddress(KivVoiceInputBridgeSocketLocation::socketURL(userTemporaryDirectory_));
  if (!address) return Response::blocked;

  BridgeConnection connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection || !bridgeSetSocketTimeouts(connection.get())) return Response::blocked;
  // One attempt; an interrupted connect is not retried.
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0)
    return Response::blocked;
  auto peer = environment_.resolver->connectedPeerIdentity(connection.get());
  if (!peer) return Response::blocked;
  if (!KivVoicePeerAuthenticationPolicy::authenticateCompanion(*peer, applicationIdentity_, staticQACompanionIdentity_,
                                                               effectiveUserIdentifier_, mode_))
    return Response::blocked;
  auto frame = KivVoiceInputBridgeFrame::encode(request);
  if (!frame) return Response::blocked;

  auto& waiter = *environment_.waiter;
  std::size_t sent = bridgeSendAll(connection.get(), *frame, waiter);
  if (sent == 0) return Response::blocked;
  if (sent < frame->size()) return Response::ambiguous;

  // The helper may have the whole request now: from here on every failure is "ambiguous".
  std::array<std::uint8_t, KivVoiceInputBridgeFrame::headerLength> header{};
  if (!bridgeReceiveExactly(connection.get(), header, waiter)) return Response::ambiguous;
  auto length = KivVoiceInputBridgeFrame::payloadLength(header);
  if (!length) return Response::ambiguous;
  BridgeBytes reply(header.size() + static_cast<std::size_t>(*length));
  std::copy(header.begin(), header.end(), reply.begin());
  if (!bridgeReceiveExactly(connection.get(), std::span(reply).subspan(header.size()), waiter))
    return Response::ambiguous;
  auto response = KivVoiceInputBridgeFrame::decode<KivVoiceInputMethodResponse>(reply);
  return response ? *response : Response::ambiguous;
}

}  // namespace kiv
