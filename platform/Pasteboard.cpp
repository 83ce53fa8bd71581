#include "platform/Pasteboard.h"

#include <algorithm>

namespace kiv {

bool PasteboardWriteItem::setData(PasteboardType type, PasteboardData data) {
  if (type.empty()) return false;
  if (std::ranges::any_of(representations_, [&](const auto& r) { return r.first == type; })) return false;
  representations_.emplace_back(std::move(type), std::move(data));
  return true;
}

}  // namespace kiv
