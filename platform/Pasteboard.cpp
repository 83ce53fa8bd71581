#include "platform/Pasteboard.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace kiv {

bool PasteboardTypes::isSelectionRequest(const PasteboardType& type) {
  static constexpr std::string_view requests[] = {"SAVE_TARGETS", "TARGETS", "MULTIPLE", "TIMESTAMP", "DELETE"};
  return std::ranges::find(requests, type) != std::end(requests) || type.starts_with("INSERT_");
}

bool PasteboardWriteItem::setData(PasteboardType type, PasteboardData data) {
  if (type.empty()) return false;
  if (std::ranges::any_of(representations_, [&](const auto& r) { return r.first == type; })) return false;
  representations_.emplace_back(std::move(type), std::move(data));
  return true;
}

std::optional<PasteboardItems> Pasteboard::itemsOrKnownEmpty() const {
  auto items = this->items();
  if (!items) {
    const auto types = this->types();
    if (types && types->empty()) items.emplace();
  }
  return items;
}

bool Pasteboard::replaceOwnContents(const std::vector<PasteboardWriteItem>& items) {
  prepareForNewContents(true);
  return items.empty() || writeObjects(items);
}

PasteboardRead Pasteboard::detachedRead() const {
  return [items = itemsOrKnownEmpty()](const PasteboardReadBounds&) { return items; };
}

}  // namespace kiv
