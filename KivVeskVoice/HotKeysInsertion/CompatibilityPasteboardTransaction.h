#pragma once
// The pasteboard side of a guarded paste. The user's contents are copied out within fixed
// limits before anything is written; the text then goes on the pasteboard together with a
// private marker holding a fresh identifier; and the user's contents are put back only while
// the pasteboard still holds exactly what the transaction wrote (same change count, same
// marker), so whatever anyone copied in the meantime is never overwritten.
#include "common/Uuid.h"
#include "platform/Pasteboard.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kiv {

class CompatibilityPasteboardTransaction {
 public:
  CompatibilityPasteboardTransaction() = delete;

  // The private type under which the transaction's identifier is written.
  static inline const PasteboardType markerType = "com.kivvoice.app.compatibility-paste-token";

  struct Limits {
    std::int64_t maximumItems = 0;
    std::int64_t maximumRepresentations = 0;  // over all items
    std::int64_t maximumBytes = 0;            // of representation data, over all items
  };
  // What the insertion service allows: 128 items, 1024 representations, 64 MiB.
  static constexpr Limits serviceLimits{128, 1024, 64 * 1024 * 1024};

  struct Representation {
    PasteboardType type;
    PasteboardData data;
    friend bool operator==(const Representation&, const Representation&) = default;
  };
  struct ItemSnapshot {
    std::vector<Representation> representations;  // in the item's type order
    friend bool operator==(const ItemSnapshot&, const ItemSnapshot&) = default;
  };
  struct Snapshot {
    std::int64_t sourceChangeCount = 0;  // when capture began
    std::vector<ItemSnapshot> items;     // in pasteboard order
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  struct ActiveTransaction {
    Uuid identifier;                    // also the marker's value
    std::int64_t ownedChangeCount = 0;  // right after the transaction's write
    Snapshot snapshot;                  // the user's contents to restore
  };

  enum class TransactionError { invalidLimits, snapshotUnavailable, snapshotChanged, snapshotLimitExceeded, writeFailed };

  // Every item and representation on the pasteboard, or an error when the contents exceed
  // the limits, cannot be read (wholly, each type's data), or change while they are read. The
  // selection conventions' requests an owner lists (PasteboardTypes::isSelectionRequest) are
  // not data and are left out.
  static std::expected<Snapshot, TransactionError> capture(const Pasteboard& pasteboard, const Limits& limits);
  // The same check of what a read gave, for a read made elsewhere (the paste reads on a worker);
  // `sourceChangeCount` is the pasteboard's count when the read was made. Whether the contents
  // changed meanwhile is for the caller to see (begin does).
  static std::expected<Snapshot, TransactionError> snapshotOf(std::int64_t sourceChangeCount,
                                                              const std::optional<PasteboardItems>& items,
                                                              const Limits& limits);
  // What a read may take under `limits`, until `deadline`.
  static PasteboardReadBounds readBounds(const Limits& limits, std::chrono::steady_clock::time_point deadline) {
    return {deadline, limits.maximumRepresentations, limits.maximumBytes};
  }
  // Writes `text` with a new marker over the contents `snapshot` was taken of. A write that
  // fails puts the snapshot back when the pasteboard still shows this transaction's state.
  static std::expected<ActiveTransaction, TransactionError> begin(const std::string& text, const Snapshot& snapshot,
                                                                  Pasteboard& pasteboard);
  // The pasteboard still holds exactly what the transaction wrote.
  static bool isOwned(const ActiveTransaction& transaction, const Pasteboard& pasteboard);
  // Replaces the transaction's own contents with the snapshot's items (no items leaves nothing
  // there); contents someone else wrote meanwhile stay (Pasteboard::replaceOwnContents).
  static std::expected<void, TransactionError> restore(const Snapshot& snapshot, Pasteboard& pasteboard);

 private:
  // The marker of the pasteboard's first item, if it has one.
  static std::optional<std::string> firstItemMarker(const Pasteboard& pasteboard);
};

}  // namespace kiv
