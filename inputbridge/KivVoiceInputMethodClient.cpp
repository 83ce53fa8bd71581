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

std::filesystem::path resolvedBundlePath(const std::filesystem::path& p) {
  std::error_code ec;
  auto r = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

bool isGenuineBundle(const KivVoiceCodeIdentity& id, std::string_view identifier) {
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
      !isGenuineBundle(*own, KivVoicePeerAuthenticationPolicy::applicationBundleIdentifier))
    return std::nullopt;
  return own;
}

// The helper of the running application's own install, read from disk, when both lie where only
// their owner can change them.
std::optional<KivVoiceCodeIdentity> installedCompanion(const KivVoiceSecurityIdentityResolver& resolver,
                                                       const KivVoiceCodeIdentity& own) {
  if (!own.installIsProtected || !own.mainExecutablePath) return std::nullopt;
  auto path = KivVoicePeerAuthenticationPolicy::companionOfInstalledApplication(*own.mainExecutablePath);
  if (!path) return std::nullopt;
  auto companion = resolver.staticIdentity(*path, own.effectiveUserIdentifier);
  if (!companion || !isGenuineBundle(*companion, KivVoicePeerAuthenticationPolicy::companionBundleIdentifier) ||
      !companion->installIsProtected || !companion->executableFile)
    return std::nullopt;
  return companion;
}

}  // namespace

bool KivVoiceInputMethodClient::applicationCanUseHelper(const Json& info,
                                                        const KivVoiceSecurityIdentityResolver& resolver) {
  auto own = genuineApplication(resolver);
  return own && (selectsQAMode(info) || installedCompanion(resolver, *own));
}

KivVoiceInputMethodClient::Environment KivVoiceInputMethodClient::Environment::system() {
  return {std::make_shared<LinuxSecurityIdentityResolver>(), std::make_shared<PollSocketWaiter>(),
          AppPathsEnvironment::current()};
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
    auto companion = installedCompanion(resolver, *own);
    if (!companion) return std::nullopt;
    client.staticQACompanionIdentity_ = std::move(companion);
    client.mode_ = {KivVoiceCompanionAuthenticationMode::Production{}};
  } else {
    // The helper of this application's own bundle, the one the daemon runs, pinned by its hash
    // and path.
    auto pinnedURL = resolvedBundlePath(shippedCompanionURL(bundleURL));
    auto pinned = resolver.staticIdentity(pinnedURL, client.effectiveUserIdentifier_);
    if (!pinned || !isGenuineBundle(*pinned, AuthPolicy::companionBundleIdentifier) || !pinned->cdHash ||
        pinned->cdHash->empty())
      return std::nullopt;
    client.staticQACompanionIdentity_ = *pinned;
    client.mode_ = {KivVoiceCompanionAuthenticationMode::AdHocLocalQA{pinnedURL.string()}};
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

BridgeConnection KivVoiceInputMethodClient::connectToHelper() const {
  if (!validateSocketFilesystem()) return BridgeConnection();
  auto address =
      KivVoiceInputBridgeSocketLocation::socketAddress(KivVoiceInputBridgeSocketLocation::socketURL(userTemporaryDirectory_));
  if (!address) return BridgeConnection();
  BridgeConnection connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection || !bridgeSetSocketTimeouts(connection.get())) return BridgeConnection();
  // One attempt; an interrupted connect is not retried.
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0)
    return BridgeConnection();
  // The peer is read right after the connection is made, before its process could be gone.
  auto peer = environment_.resolver->connectedPeerIdentity(connection.get());
  if (!peer || !KivVoicePeerAuthenticationPolicy::authenticateCompanion(*peer, applicationIdentity_,
                                                                        staticQACompanionIdentity_,
                                                                        effectiveUserIdentifier_, mode_))
    return BridgeConnection();
  return connection;
}

bool KivVoiceInputMethodClient::reachesHelper() const {
  BridgeConnection connection = connectToHelper();
  if (!connection) return false;
  // A connection alone proves nothing: the kernel queues it for a stopped or hung helper too. A
  // frame that is no request (an empty object) is answered "blocked" by the helper's own accept
  // loop, which inserts nothing; an answer within the bridge's time-outs is a helper at work.
  static const auto question = KivVoiceInputBridgeFrame::framePayload("{}");
  if (!question) return false;
  auto& waiter = *environment_.waiter;
  return bridgeSendAll(connection.get(), *question, waiter) == question->size() &&
         receiveResponse(connection).has_value();
}

KivVoiceInputMethodResponse KivVoiceInputMethodClient::submit(const KivVoiceInputMethodInsertRequest& request,
                                                              BridgeDate now) const {
  // Nothing has been sent until the frame's first byte leaves: every failure is "blocked".
  KivVoiceInputMethodRequestGate gate;
  if (!gate.validate(request, now)) return Response::blocked;
  BridgeConnection connection = connectToHelper();
  if (!connection) return Response::blocked;
  auto frame = KivVoiceInputBridgeFrame::encode(request);
  if (!frame) return Response::blocked;

  auto& waiter = *environment_.waiter;
  std::size_t sent = bridgeSendAll(connection.get(), *frame, waiter);
  if (sent == 0) return Response::blocked;
  if (sent < frame->size()) return Response::ambiguous;

  // The helper may have the whole request now: from here on every failure is "ambiguous".
  return receiveResponse(connection).value_or(Response::ambiguous);
}

std::optional<KivVoiceInputMethodResponse> KivVoiceInputMethodClient::receiveResponse(
    const BridgeConnection& connection) const {
  auto& waiter = *environment_.waiter;
  std::array<std::uint8_t, KivVoiceInputBridgeFrame::headerLength> header{};
  if (!bridgeReceiveExactly(connection.get(), header, waiter)) return std::nullopt;
  auto length = KivVoiceInputBridgeFrame::payloadLength(header);
  if (!length) return std::nullopt;
  BridgeBytes reply(header.size() + static_cast<std::size_t>(*length));
  std::copy(header.begin(), header.end(), reply.begin());
  if (!bridgeReceiveExactly(connection.get(), std::span(reply).subspan(header.size()), waiter)) return std::nullopt;
  auto response = KivVoiceInputBridgeFrame::decode<KivVoiceInputMethodResponse>(reply);
  if (!response) return std::nullopt;
  return *response;
}

}  // namespace kiv
