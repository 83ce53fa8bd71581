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

  // Either byte order. Nothing when the bytes are not a whole, consistent catalog.
  static std::optional<GettextCatalog> parse(std::string_view bytes);
  // Nothing when the file is missing, unreadable, too large or not a catalog.
  static std::optional<GettextCatalog> read(const std::string& path);

  // The translation, or null when the catalog has none (or an empty one).
  const std::string* translation(std::string_view message) const;
  const std::string* translation(std::string_view context, std::string_view message) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, std::string> entries_;
};

}  // namespace kiv
