#include "inputbridge/KivVoiceInputMethodRequestGate.h"

#include "inputbridge/KivVoiceInputBridgePolicy.h"

#include "common/TextUnits.h"

#include <cmath>
#include <unordered_map>

namespace kiv {
namespace {

using RequestError = KivVoiceInputMethodRequestError;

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

std::expected<void, RequestError> KivVoiceInputMethodRequestGate::validateUnconsumed(
    const KivVoiceInputMethodInsertRequest& r, BridgeDate now) const {
  if (r.protocolVersion != KivVoiceInputMethodInsertRequest::currentProtocolVersion)
    return std::unexpected(RequestError::unsupportedProtocolVersion);
  if (r.requestID.isNil()) return std::unexpected(RequestError::invalidRequestIdentifier);
  if (r.targetProcessIdentifier < 1) return std::unexpected(RequestError::invalidTargetProcessIdentifier);
  if (!isValidBundleIdentifier(r.targetBundleIdentifier))
    return std::unexpected(RequestError::invalidTargetBundleIdentifier);
  if (consumedRequestExpirations_.contains(r.requestID))
    return std::unexpected(RequestError::requestAlreadyConsumed);
  if (!isFinite(r.issuedAt) || !isFinite(r.expiresAt) || !isFinite(now))
    return std::unexpected(RequestError::invalidTimestamp);
  auto lifetime = r.expiresAt - r.issuedAt;
  if (!(lifetime.count() > 0 && lifetime <= KivVoiceInputBridgePolicy::maximumRequestLifetime))
    return std::unexpected(RequestError::invalidLifetime);
  if (r.issuedAt - now > KivVoiceInputBridgePolicy::maximumFutureClockSkew)
    return std::unexpected(RequestError::issuedInFuture);
  if (!(r.expiresAt > now)) return std::unexpected(RequestError::expired);
  if (r.finalizedText.empty()) return std::unexpected(RequestError::emptyText);
  if (utf16Count(r.finalizedText) > KivVoiceInputBridgePolicy::maximumTextUTF16Length)
    return std::unexpected(RequestError::textTooLarge);
  return {};
}

std::expected<void, RequestError> KivVoiceInputMethodRequestGate::validate(
    const KivVoiceInputMethodInsertRequest& request, BridgeDate now) {
  pruneExpiredReplayRecords(now);
  return validateUnconsumed(request, now);
}

std::expected<KivVoiceValidatedInputMethodInsertion, RequestError> KivVoiceInputMethodRequestGate::consume(
    const KivVoiceInputMethodInsertRequest& request, BridgeDate now) {
  pruneExpiredReplayRecords(now);
  if (auto checked = validateUnconsumed(request, now); !checked) return std::unexpected(checked.error());
  if (consumedRequestExpirations_.size() >= KivVoiceInputBridgePolicy::maximumTrackedRequestIDs)
    return std::unexpected(RequestError::replayCapacityExceeded);
  consumedRequestExpirations_.emplace(request.requestID, request.expiresAt);
  return KivVoiceValidatedInputMethodInsertion{request.requestID, request.finalizedText};
}

}  // namespace kiv
