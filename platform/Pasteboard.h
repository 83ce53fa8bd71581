#pragma once
// The system clipboard as the paste route and the explicit copy use it: a change counter that
// moves with every new owner of the contents, and items that each offer their data under one or
// more types. Reading an item copies its data out, so later writers cannot change what was read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

using PasteboardType = std::string;
using PasteboardData = std::vector<std::uint8_t>;

namespace PasteboardTypes {
// UTF-8 plain text.
inline const PasteboardType plainText = "text/plain;charset=utf-8";
// The selection conventions' own requests that some owners list beside their data (SAVE_TARGETS,
// TARGETS, MULTIPLE, TIMESTAMP, DELETE, INSERT_*): they carry no contents, some owners never
// answer them, and written back they would only be served as data.
bool isSelectionRequest(const PasteboardType& type);
}  // namespace PasteboardTypes

// One item as it is on the pasteboard now.
class PasteboardItem {
 public:
  virtual ~PasteboardItem() = default;
  // The types the item offers, in its own order.
  virtual std::vector<PasteboardType> types() const = 0;
  // A copy of the item's data for `type`; none when it cannot be had (never empty data for a read
  // that failed or ran out of time).
  virtual std::optional<PasteboardData> data(const PasteboardType& type) const = 0;
};

// One item to write: its representations in order.
class PasteboardWriteItem {
 public:
  // Refuses a type without a name or one the item already holds.
  bool setData(PasteboardType type, PasteboardData data);
  bool setString(PasteboardType type, const std::string& text) {
    return setData(std::move(type), PasteboardData(text.begin(), text.end()));
  }
  const std::vector<std::pair<PasteboardType, PasteboardData>>& representations() const { return representations_; }

 private:
  std::vector<std::pair<PasteboardType, PasteboardData>> representations_;
};

using PasteboardItems = std::vector<std::shared_ptr<const PasteboardItem>>;

// What one read of another program's contents may take; past any bound it fails at once.
struct PasteboardReadBounds {
  std::chrono::steady_clock::time_point deadline;
  std::int64_t maximumTypes = 0;  // over all items, each type named once
  std::int64_t maximumBytes = 0;  // of data, over all items
};
// The contents as they are when the read was made, read by whichever thread runs it: the items
// in pasteboard order; none when they cannot be read whole within the bounds. A type whose owner
// refuses it (X11's answer without a property) is left out: no program can read it.
using PasteboardRead = std::function<std::optional<PasteboardItems>(const PasteboardReadBounds&)>;

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual std::int64_t changeCount() const = 0;
  // The types on the pasteboard; none when they cannot be read.
  virtual std::optional<std::vector<PasteboardType>> types() const = 0;
  // The items in pasteboard order; none when they cannot be read.
  virtual std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> items() const = 0;
  // The contents now, as a read that another thread may run, so that no thread the desktop needs
  // waits on the contents' owner; made quickly on the pasteboard's own thread. This default
  // reads the items now (an empty pasteboard whose items cannot be read is still empty).
  virtual PasteboardRead detachedRead() const;
  // Clears the pasteboard and returns the new change count. `currentHostOnly` keeps what is
  // written next on this machine (no clipboard sharing with other devices).
  virtual std::int64_t prepareForNewContents(bool currentHostOnly) = 0;
  // Writes the items after prepareForNewContents; whether the write succeeded.
  virtual bool writeObjects(const std::vector<PasteboardWriteItem>& items) = 0;
  // Puts `items` (none: nothing) in place of what this program wrote, only while the contents
  // are still the ones it wrote: where the desktop can, without taking the contents over again,
  // so that whoever took them meanwhile keeps them whatever this program last saw. Whether
  // they were put there. This default clears and writes as a new copy does.
  virtual bool replaceOwnContents(const std::vector<PasteboardWriteItem>& items);

 protected:
  // The items now; an empty vector also when the items cannot be read but no type is listed.
  std::optional<PasteboardItems> itemsOrKnownEmpty() const;
};

}  // namespace kiv
