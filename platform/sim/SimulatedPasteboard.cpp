#include "platform/sim/SimulatedPasteboard.h"

#include <algorithm>

namespace kiv {

namespace {

class SharedItem final : public PasteboardItem {
 public:
  explicit SharedItem(std::shared_ptr<const SimulatedPasteboard::Item> item) : item_(std::move(item)) {}
  std::vector<PasteboardType> types() const override {
    std::vector<PasteboardType> out;
    for (const auto& r : *item_) out.push_back(r.type);
    return out;
  }
  std::optional<PasteboardData> data(const PasteboardType& type) const override {
    for (const auto& r : *item_) {
      if (r.type == type) return r.data;
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<const SimulatedPasteboard::Item> item_;
};

}  // namespace

SimulatedPasteboard::Item SimulatedPasteboard::stringItem(const std::string& text) {
  return {{PasteboardTypes::plainText, PasteboardData(text.begin(), text.end())}};
}

void SimulatedPasteboard::setContents(std::vector<Item> items) {
  items_.clear();
  for (auto& item : items) items_.push_back(std::make_shared<const Item>(std::move(item)));
  ++changeCount_;
}

void SimulatedPasteboard::scheduleWriter(Executor& executor, Executor::Duration delay, std::vector<Item> items) {
  executor.postAfter(delay, [this, items = std::move(items)]() mutable { setContents(std::move(items)); });
}

std::vector<SimulatedPasteboard::Item> SimulatedPasteboard::contents() const {
  std::vector<Item> out;
  for (const auto& item : items_) out.push_back(*item);
  return out;
}

std::optional<std::string> SimulatedPasteboard::string(const PasteboardType& type) const {
  if (items_.empty()) return std::nullopt;
  for (const auto& r : *items_.front()) {
    if (r.type == type && r.data) return std::string(r.data->begin(), r.data->end());
  }
  return std::nullopt;
}

std::optional<std::string> SimulatedPasteboard::string() const { return string(PasteboardTypes::plainText); }

std::optional<std::vector<PasteboardType>> SimulatedPasteboard::types() const {
  if (!typesReadable_) return std::nullopt;
  std::vector<PasteboardType> out;
  for (const auto& item : items_) {
    for (const auto& r : *item) {
      if (std::ranges::find(out, r.type) == out.end()) out.push_back(r.type);
    }
  }
  return out;
}

std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> SimulatedPasteboard::items() const {
  std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> out;
  if (itemsReadable_) {
    out.emplace();
    for (const auto& item : items_) out->push_back(std::make_shared<SharedItem>(item));
  }
  if (afterItemsRead) afterItemsRead();
  return out;
}

PasteboardRead SimulatedPasteboard::detachedRead() const {
  return [this](const PasteboardReadBounds&) {
    ++readCount_;
    return itemsOrKnownEmpty();
  };
}

std::int64_t SimulatedPasteboard::prepareForNewContents(bool currentHostOnly) {
  ++prepareCount_;
  currentHostOnly_ = currentHostOnly;
  items_.clear();
  return ++changeCount_;
}

bool SimulatedPasteboard::writeObjects(const std::vector<PasteboardWriteItem>& items) {
  ++writeCount_;
  const WriteOutcome outcome = writeOutcome_;
  if (outcomeCount_ && --*outcomeCount_ <= 0) {
    writeOutcome_ = WriteOutcome::written;
    outcomeCount_.reset();
  }
  if (outcome == WriteOutcome::refused) return false;
  for (const auto& written : items) {
    Item item;
    for (const auto& [type, data] : written.representations()) item.push_back({type, data});
    items_.push_back(std::make_shared<const Item>(std::move(item)));
  }
  return outcome == WriteOutcome::written;
}

}  // namespace kiv
