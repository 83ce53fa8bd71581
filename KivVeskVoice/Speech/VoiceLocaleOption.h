#pragma once
// One recognition language the user can choose, and the fixed list of all of them. The list
// order is the order the language picker shows.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class SystemLocale;

struct VoiceLocaleOption {
  std::string id;                         // handed to the recognizers and stored in settings
  std::optional<std::string> displayKey;  // localization key of the name, first rows only
  std::string englishName;
  std::string whisperCode;

  static const std::vector<VoiceLocaleOption>& supported();
  // Matches on the language alone (region and script never count), after translating the
  // legacy codes; none when the language is not in the list.
  static std::optional<VoiceLocaleOption> option(std::string_view localeIdentifier);
  // The option of the first preferred language (the current locale when there is none),
  // else "en-US".
  static std::string defaultIdentifier(std::span<const std::string> preferredLanguages,
                                       std::string_view currentLocaleIdentifier);
  static std::string defaultIdentifier(const SystemLocale& locale);

  // The name to show in the user's language.
  std::string localizedName(std::string_view currentLocaleIdentifier) const;
  std::string localizedName(const SystemLocale& locale) const;
  // The language's name in the given locale, or the English name when it has none.
  std::string name(std::string_view localeIdentifier) const;

  friend bool operator==(const VoiceLocaleOption&, const VoiceLocaleOption&) = default;
};

}  // namespace kiv

template <>
struct std::hash<kiv::VoiceLocaleOption> {
  std::size_t operator()(const kiv::VoiceLocaleOption& o) const noexcept {
    std::hash<std::string> h;
    std::size_t seed = h(o.id);
    auto mix = [&seed](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    mix(o.displayKey.has_value());
    if (o.displayKey) mix(h(*o.displayKey));
    mix(h(o.englishName));
    mix(h(o.whisperCode));
    return seed;
  }
};
