#pragma once
// An in-memory pasteboard that tests fill, inspect and disturb: another application writing at
// a virtual time, items that cannot be read, writes that are refused. Contents are shared
// between reads, so large contents cost one copy only when an item's data is read.
#include "common/Executor.h"
#include "platform/Pasteboard.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class SimulatedPasteboard final : public Pasteboard {
 public:
  struct Representation {
    PasteboardType type;
    std::optional<PasteboardData> data;  // none: the owner cannot provide it
  };
  using Item = std::vector<Representation>;

  enum class WriteOutcome {
    written,
    refused,               // nothing is written, false
    refusedAfterWriting,   // the items are there, but the write reports false
  };

  static Item stringItem(const std::string& text);

  // What another application's copy does: new contents and a new change count.
  void setContents(std::vector<Item> items);
  void setString(const std::string& text) { setContents({stringItem(text)}); }
  // The same, done by the executor after `delay`.
  void scheduleWriter(Executor& executor, Executor::Duration delay, std::vector<Item> items);

  // The outcome of the next `count` writes (of every write when none); then they succeed.
  void setWriteOutcome(WriteOutcome outcome, std::optional<int> count = std::nullopt) {
    writeOutcome_ = outcome;
    outcomeCount_ = count;
  }
  // While false, items() gives none (the types stay listed).
  void setItemsReadable(bool readable) { itemsReadable_ = readable; }
  // While false, types() gives none too (an owner that does not answer at all).
  void setTypesReadable(bool readable) { typesReadable_ = readable; }
  // Runs after each items() call, for a writer that strikes while the contents are read.
  std::function<void()> afterItemsRead;

  // The contents now: each item's representations with their data.
  std::vector<Item> contents() const;
  // The plain text of the first item, if any.
  std::optional<std::string> string() const;
  std::optional<std::string> string(const PasteboardType& type) const;
  int prepareCount() const { return prepareCount_; }
  int writeCount() const { return writeCount_; }
  bool lastPrepareWasCurrentHostOnly() const { return currentHostOnly_; }

  std::int64_t changeCount() const override { return changeCount_; }
  std::optional<std::vector<PasteboardType>> types() const override;
  std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> items() const override;
  // Reads when the read runs, as another program answers a worker's read; counted in readCount.
  PasteboardRead detachedRead() const override;
  int readCount() const { return readCount_; }
  std::int64_t prepareForNewContents(bool currentHostOnly) override;
  bool writeObjects(const std::vector<PasteboardWriteItem>& items) override;

 private:
  std::vector<std::shared_ptr<const Item>> items_;
  std::int64_t changeCount_ = 1;
  WriteOutcome writeOutcome_ = WriteOutcome::written;
  std::optional<int> outcomeCount_;
  bool itemsReadable_ = true;
  bool typesReadable_ = true;
  int prepareCount_ = 0;
  int writeCount_ = 0;
  // Mutable: a read made through a const pasteboard is still counted.
  mutable int readCount_ = 0;
  bool currentHostOnly_ = false;
};

}  // namespace kiv
