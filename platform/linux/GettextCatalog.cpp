#include "platform/linux/GettextCatalog.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace kiv {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;

class Reader {
 public:
  Reader(std::string_view bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}

  std::optional<std::uint32_t> word(std::uint64_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes_[offset + (swapped_ ? i : 3 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

  // The string of table entry `index` (length, then offset), up to its first NUL.
  std::optional<std::string_view> string(std::uint64_t table, std::uint64_t index) const {
    auto length = word(table + index * 8);
    auto offset = word(table + index * 8 + 4);
    if (!length || !offset || *offset > bytes_.size() || bytes_.size() - *offset < *length) return std::nullopt;
    std::string_view text = bytes_.substr(*offset, *length);
    return text.substr(0, text.find('\0'));
  }

 private:
  std::string_view bytes_;
  bool swapped_;
};

}  // namespace

std::optional<GettextCatalog> GettextCatalog::parse(std::string_view bytes) {
  if (bytes.size() < 20) return std::nullopt;
  const bool swapped = Reader(bytes, false).word(0) == kSwappedMagic;
  const Reader reader(bytes, swapped);
  if (reader.word(0) != kMagic) return std::nullopt;
  // Major revision 0 or 1; the minor revisions add nothing this reader needs.
  if (auto revision = reader.word(4); !revision || (*revision >> 16) > 1) return std::nullopt;
  auto count = reader.word(8);
  auto originals = reader.word(12);
  auto translations = reader.word(16);
  if (!count || !originals || !translations) return std::nullopt;
  // Each entry takes 8 bytes in each table, so a count beyond the size is a lie.
  if (*count > bytes.size() / 16) return std::nullopt;

  // Every string is checked and counted before any is copied, so a refused catalog costs no
  // more memory than its bytes.
  const std::size_t stringBudget = maximumStringBytes(bytes.size());
  std::size_t stringBytes = 0;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto message = reader.string(*originals, i);
    auto translation = reader.string(*translations, i);
    if (!message || !translation) return std::nullopt;
    // The empty message carries the catalog's header, no translation.
    if (message->empty() || translation->empty()) continue;
    stringBytes += message->size() + translation->size();
    if (stringBytes > stringBudget) return std::nullopt;
  }

  GettextCatalog catalog;
  catalog.entries_.reserve(*count);
  catalog.stringBytes_ = stringBytes;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto message = reader.string(*originals, i);
    auto translation = reader.string(*translations, i);
    if (message->empty() || translation->empty()) continue;
    catalog.entries_.emplace(std::string(*message), std::string(*translation));
  }
  return catalog;
}

std::optional<GettextCatalog> GettextCatalog::read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > maximumFileBytes) return std::nullopt;
  }
  if (file.bad()) return std::nullopt;
  return parse(bytes);
}

const std::string* GettextCatalog::translation(std::string_view message) const {
  auto found = entries_.find(std::string(message));
  return found == entries_.end() ? nullptr : &found->second;
}

const std::string* GettextCatalog::translation(std::string_view context, std::string_view message) const {
  std::string key(context);
  key += '\x04';
  key += message;
  return translation(key);
}

}  // namespace kiv
