#include "KivVeskVoice/HotKeysInsertion/CompatibilityPasteboardTransaction.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace kiv {

using PasteTransaction = CompatibilityPasteboardTransaction;
using TransactionError = PasteTransaction::TransactionError;

std::expected<PasteTransaction::Snapshot, TransactionError> PasteTransaction::capture(const Pasteboard& pasteboard,
                                                                                      const Limits& limits) {
  const std::int64_t changeCount = pasteboard.changeCount();
  const auto items = pasteboard.detachedRead()(readBounds(limits, std::chrono::steady_clock::time_point::max()));
  auto snapshot = snapshotOf(changeCount, items, limits);
  if (snapshot && pasteboard.changeCount() != changeCount) return std::unexpected(TransactionError::snapshotChanged);
  return snapshot;
}

std::expected<PasteTransaction::Snapshot, TransactionError> PasteTransaction::snapshotOf(
    std::int64_t sourceChangeCount, const std::optional<PasteboardItems>& items, const Limits& limits) {
  if (limits.maximumItems < 0 || limits.maximumRepresentations < 0 || limits.maximumBytes < 0) {
    return std::unexpected(TransactionError::invalidLimits);
  }
  // Only a pasteboard known to be empty may be saved as nothing: anything else that cannot be
  // read would be put back as an empty clipboard.
  if (!items) return std::unexpected(TransactionError::snapshotUnavailable);
  if (static_cast<std::int64_t>(items->size()) > limits.maximumItems) {
    return std::unexpected(TransactionError::snapshotLimitExceeded);
  }
  Snapshot snapshot{sourceChangeCount, {}};
  std::int64_t representations = 0;
  std::int64_t bytes = 0;
  snapshot.items.reserve(items->size());
  for (const auto& item : *items) {
    std::vector<PasteboardType> itemTypes;
    std::unordered_set<PasteboardType> seen;
    for (auto& type : item->types()) {
      // A type named twice (KWin's bridge from Xwayland does that) is one representation: two
      // could not be written back.
      if (!PasteboardTypes::isSelectionRequest(type) && seen.insert(type).second) {
        itemTypes.push_back(std::move(type));
        if (representations + static_cast<std::int64_t>(itemTypes.size()) > limits.maximumRepresentations) {
          return std::unexpected(TransactionError::snapshotLimitExceeded);
        }
      }
    }
    if (itemTypes.empty()) return std::unexpected(TransactionError::snapshotUnavailable);
    representations += static_cast<std::int64_t>(itemTypes.size());
    ItemSnapshot copied;
    copied.representations.reserve(itemTypes.size());
    for (const auto& type : itemTypes) {
      auto data = item->data(type);
      if (!data) return std::unexpected(TransactionError::snapshotUnavailable);
      if (bytes + static_cast<std::int64_t>(data->size()) > limits.maximumBytes) {
        return std::unexpected(TransactionError::snapshotLimitExceeded);
      }
      bytes += static_cast<std::int64_t>(data->size());
      copied.representations.push_back({type, std::move(*data)});
    }
    snapshot.items.push_back(std::move(copied));
  }
  return snapshot;
}

std::optional<std::string> PasteTransaction::firstItemMarker(const Pasteboard& pasteboard) {
  auto items = pasteboard.items();
  if (!items || items->empty()) return std::nullopt;
  auto data = items->front()->data(markerType);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

std::expected<PasteTransaction::ActiveTransaction, TransactionError> PasteTransaction::begin(const std::string& text,
                                                                                             const Snapshot& snapshot,
                                                                                             Pasteboard& pasteboard) {
  if (pasteboard.changeCount() != snapshot.sourceChangeCount) {
    return std::unexpected(TransactionError::snapshotChanged);
  }
  const Uuid identifier = Uuid::random();
  PasteboardWriteItem item;
  if (!item.setString(PasteboardTypes::plainText, text) || !item.setString(markerType, identifier.string())) {
    return std::unexpected(TransactionError::writeFailed);
  }
  const std::int64_t prepared = pasteboard.prepareForNewContents(true);
  if (pasteboard.writeObjects({item})) {
    ActiveTransaction transaction{identifier, pasteboard.changeCount(), snapshot};
    if (isOwned(transaction, pasteboard)) return transaction;
    // Someone else's contents are there already; only our own state may be replaced.
    if (pasteboard.changeCount() == transaction.ownedChangeCount) (void)restore(snapshot, pasteboard);
    return std::unexpected(TransactionError::writeFailed);
  }
  const auto marker = firstItemMarker(pasteboard);
  const auto items = pasteboard.items();
  const bool emptyAsPrepared = pasteboard.changeCount() == prepared && items && items->empty();
  if (emptyAsPrepared || marker == identifier.string()) (void)restore(snapshot, pasteboard);
  return std::unexpected(TransactionError::writeFailed);
}

bool PasteTransaction::isOwned(const ActiveTransaction& transaction, const Pasteboard& pasteboard) {
  if (pasteboard.changeCount() != transaction.ownedChangeCount) return false;
  return firstItemMarker(pasteboard) == transaction.identifier.string();
}

std::expected<void, TransactionError> PasteTransaction::restore(const Snapshot& snapshot, Pasteboard& pasteboard) {
  std::vector<PasteboardWriteItem> items(snapshot.items.size());
  for (std::size_t i = 0; i < snapshot.items.size(); ++i) {
    for (const auto& representation : snapshot.items[i].representations) {
      if (!items[i].setData(representation.type, representation.data)) {
        return std::unexpected(TransactionError::writeFailed);
      }
    }
  }
  if (!pasteboard.replaceOwnContents(items)) return std::unexpected(TransactionError::writeFailed);
  return {};
}

}  // namespace kiv
