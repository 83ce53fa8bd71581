#pragma once
// Checks an insert request's shape, freshness and uniqueness, and remembers consumed requests
// until they expire so that none is inserted twice. The helper keeps one gate for its lifetime;
// the client runs the same checks on a fresh gate before it connects.
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv {

enum class KivVoiceInputMethodRequestError {
  unsupportedProtocolVersion,
  invalidRequestIdentifier,
  invalidTargetProcessIdentifier,
  invalidTargetBundleIdentifier,
  invalidTimestamp,
  invalidLifetime,
  issuedInFuture,
  expired,
  emptyText,
  textTooLarge,
  requestAlreadyConsumed,
  replayCapacityExceeded,
};

struct KivVoiceValidatedInputMethodInsertion {
  Uuid requestID;
  std::string finalizedText;
  friend bool operator==(const KivVoiceValidatedInputMethodInsertion&,
                         const KivVoiceValidatedInputMethodInsertion&) = default;
};

class KivVoiceInputMethodRequestGate {
 public:
  using Error = KivVoiceInputMethodRequestError;

  std::size_t trackedRequestCount() const { return consumedRequestExpirations_.size(); }

  // Runs every request check; records nothing.
  std::expected<void, Error> validate(const KivVoiceInputMethodInsertRequest& request, BridgeDate now);
  // Runs every request check, then records the request so it cannot be used again.
  std::expected<KivVoiceValidatedInputMethodInsertion, Error> consume(
      const KivVoiceInputMethodInsertRequest& request, BridgeDate now);

  // ASCII letters, digits, '-' and '.', 1 to 255 bytes, no leading, trailing or doubled '.'.
  static bool isValidBundleIdentifier(std::string_view identifier);

 private:
  void pruneExpiredReplayRecords(BridgeDate now);
  std::expected<void, Error> validateUnconsumed(const KivVoiceInputMethodInsertRequest& request,
                                                BridgeDate now) const;

  std::unordered_map<Uuid, BridgeDate> consumedRequestExpirations_;
};

}  // namespace kiv
