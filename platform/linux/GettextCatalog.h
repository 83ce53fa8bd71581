#pragma once
// A compiled gettext message catalog (a ".mo" file), read by ourselves so that the place finder
// can name places in any of the user's languages at once, whatever the process locale is.
// Entries with a context are keyed as gettext keys them: the context, U+0004, the message.
// Only the first form of a plural entry is kept.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv {

class GettextCatalog {
 public:
  // Larger catalogs are refused unread; the biggest on a desktop are a few megabytes.
  static constexpr std::size_t maximumFileBytes = 32u << 20;
  // The strings of a catalog may together hold at most twice its size (and a little more, for
  // the smallest): entries that point at overlapping tails of one block would
  // otherwise copy that block once per entry, gigabytes for a file of a few hundred kilobytes.
  // A catalog msgfmt writes holds each string once.
  static constexpr std::size_t maximumStringBytes(std::size_t fileBytes) { return 2 * fileBytes + 4096; }

  // Either byte order. Nothing when the bytes are not a whole, consistent catalog, or when its
  // strings exceed the bound above.
  static std::optional<GettextCatalog> parse(std::string_view bytes);
  // Nothing when the file is missing, unreadable, too large or not a catalog.
  static std::optional<GettextCatalog> read(const std::string& path);

  // The translation, or null when the catalog has none (or an empty one).
  const std::string* translation(std::string_view message) const;
  const std::string* translation(std::string_view context, std::string_view message) const;
  std::size_t size() const { return entries_.size(); }
  // The bytes of the messages and translations kept.
  std::size_t stringBytes() const { return stringBytes_; }

 private:
  std::unordered_map<std::string, std::string> entries_;
  std::size_t stringBytes_ = 0;
};

}  // namespace kiv
