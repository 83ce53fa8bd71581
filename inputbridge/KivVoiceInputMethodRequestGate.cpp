#include "inputbridge/KivVoiceInputMethodRequestGate.h"

#include "inputbridge/KivVoiceInputBridgePolicy.h"

#include "common/TextUnits.h"

#include <cmath>
#include <unordered_map>

namespace kiv {
namespace {

using Error = KivVoiceInputMethodRequestError;

bool isFinite(BridgeDate d) { return std::isfinite(millisecondsSince1970(d)); }

}  // namespace

bool KivVoiceInputMethodRequestGate::isValidBundleIdentifier(std::string_view id) {
  if (id.empty() || id.size() > KivVoiceInputBridgePolicy::maximumTargetBundleIdentifierUTF8Length)
    return false;
  if (id.front() == '.' || id.back() == '.' || id.find("..") != std::string_view::npos) return false;
  for (char c : id) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

void KivVoiceInputMethodRequestGate::pruneExpiredReplayRecords(BridgeDate now) {
  // A non-finite clock reading would make every expiry look past (NaN compares false) and
  // wipe the replay memory; the request is refused by the timestamp check instead.
  if (!isFinite(now)) return;
  std::erase_if(consumedRequestExpirations_, [&](const auto& entry) { return !(entry.second > now); });
}

std::expected<void, Error> KivVoiceInputMethodRequestGate::validateUnconsumed(
    const KivVoiceInputMethodInsertRequest& r, BridgeDate now) const {
  if (r.protocolVersion != KivVoiceInputMethodInsertRequest::currentProtocolVersion)
    return std::unexpected(Error::unsupportedProtocolVersion);
  if (r.requestID.isNil()) return std::unexpected(Error::invalidRequestIdentifier);
  if (r.targetProcessIdentifier < 1) return std::unexpected(Error::invalidTargetProcessIdentifier);
  if (!isValidBundleIdentifier(r.targetBundleIdentifier))
    return std::unexpected(Error::invalidTargetBundleIdentifier);
  if (consumedRequestExpirations_.contains(r.requestID))
    return std::unexpected(Error::requestAlreadyConsumed);
  if (!isFinite(r.issuedAt) || !isFinite(r.expiresAt) || !isFinite(now))
    return std::unexpected(Error::invalidTimestamp);
  auto lifetime = r.expiresAt - r.issuedAt;
  if (!(lifetime.count() > 0 && lifetime <= KivVoiceInputBridgePolicy::maximumRequestLifetime))
    return std::unexpected(Error::invalidLifetime);
  if (r.issuedAt - now > KivVoiceInputBridgePolicy::maximumFutureClockSkew)
    return std::unexpected(Error::issuedInFuture);
  if (!(r.expiresAt > now)) return std::unexpected(Error::expired);
  if (r.finalizedText.empty()) return std::unexpected(Error::emptyText);
  if (utf16Count(r.finalizedText) > KivVoiceInputBridgePolicy::maximumTextUTF16Length)
    return std::unexpected(Error::textTooLarge);
  return {};
}

std::expected<void, Error> KivVoiceInputMethodRequestGate::validate(
    const KivVoiceInputMethodInsertRequest& request, BridgeDate now) {
  pruneExpiredReplayRecords(now);
  return validateUnconsumed(request, now);
}

std::expected<KivVoiceValidatedInputMethodInsertion, Error> KivVoiceInputMethodRequestGate::consume(
    const KivVoiceInputMethodInsertRequest& request, BridgeDate now) {
  pruneExpiredReplayRecords(now);
  if (auto checked = validateUnconsumed(request, now); !checked) return std::unexpected(checked.error());
  if (consumedRequestExpirations_.size() >= KivVoiceInputBridgePolicy::maximumTrackedRequestIDs)
    return std::unexpected(Error::replayCapacityExceeded);
  consumedRequestExpirations_.emplace(request.requestID, request.expiresAt);
  return KivVoiceValidatedInputMethodInsertion{request.requestID, request.finalizedText};
}

}  // namespace kiv
