#pragma once
// Turns an English message (the lookup key and its own fallback) into the text shown to the
// user. The formatter is printf-style but type-safe: arguments travel as tagged values and
// the looked-up text is interpreted by our own parser, never handed to vsnprintf as a format.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kiv {

class VoiceL10n {
 public:
  using Arg = std::variant<std::string, std::int64_t, std::uint64_t, double>;

  template <class... Args>
  static std::string format(std::string_view key, Args&&... args) {
    std::vector<Arg> list;
    list.reserve(sizeof...(args));
    (list.push_back(toArg(std::forward<Args>(args))), ...);
    return formatList(key, list);
  }

  static std::string formatList(std::string_view key, const std::vector<Arg>& args);

  // A count with its noun, from two keys that each take the count as their one argument: `one`
  // for exactly 1, `other` for any other count. That is the rule of English and German; a
  // language without plural forms gives both keys the same wording in its table.
  static std::string formatCount(std::int64_t count, std::string_view one, std::string_view other) {
    return format(count == 1 ? one : other, count);
  }

  // The text the chosen "Localizable" table holds for `key`, else the development language's
  // (English) table's, else the key itself.
  static std::string lookup(std::string_view key);

  // Replaces the table (key to translated format) and drops the English one behind it. An
  // empty table means the keys.
  static void setTable(std::map<std::string, std::string, std::less<>> table);
  // Sets the chosen table and the development language's table that answers for keys the
  // chosen one lacks.
  static void setTables(std::map<std::string, std::string, std::less<>> table,
                        std::map<std::string, std::string, std::less<>> developmentTable);
  // Loads a "Localizable" table from a JSON object file of key/value strings. A missing or
  // damaged file leaves the table empty, which is the English fallback.
  static bool loadTable(const std::string& path);
  // The table of a JSON object file; nothing when the file is missing or damaged.
  static std::optional<std::map<std::string, std::string, std::less<>>> readTable(const std::filesystem::path& path);

  // The user's locale, for numbers written into texts: the one given to start(), else ICU's
  // default locale.
  static std::string localeIdentifier();
  // Sets that locale and takes its decimal separator, as start() does, without loading a table.
  static void setLocale(std::string_view localeIdentifier);

  // Decimal separator used for floating-point conversions. Until set, it is the one of ICU's
  // default locale (which ICU takes from the environment, as LANG and LC_ALL name it).
  static void setDecimalSeparator(std::string separator);

  // The "Localizable" tables live in the application's resource folder, one per language:
  //   <resources>/<language>.lproj/Localizable.json
  // a JSON object from English key to translated format, e.g. "ja.lproj" or "pt_BR.lproj".
  static std::filesystem::path tablePath(const std::filesystem::path& resourceDirectory,
                                         std::string_view language);
  // The language whose table serves the user: the first of `preferredLanguages` (tags or
  // locale names, most preferred first, such as "de-DE", "pt_BR" or "ja") that has a table,
  // the most specific one of that language ("pt_BR" before "pt"); else the development
  // language, English. Empty when the resource folder holds no table at all.
  static std::string tableLanguage(const std::filesystem::path& resourceDirectory,
                                   const std::vector<std::string>& preferredLanguages);
  // Called once at start: takes the decimal separator of `localeIdentifier` (such as "de_DE"
  // or "ja-JP"; empty means ICU's default locale) and loads the table tableLanguage() picks
  // for `preferredLanguages` (when none are given, the locale's own language), with the
  // English table behind it for keys it lacks. Returns whether a table was loaded.
  static bool start(const std::filesystem::path& resourceDirectory, std::string_view localeIdentifier = {},
                    const std::vector<std::string>& preferredLanguages = {});
  // The decimal separator of a locale's number symbols, through ICU; "." when it has none.
  static std::string decimalSeparatorFor(std::string_view localeIdentifier);

  // Interprets `format` with `args`. Exposed for tests and callers that already looked up.
  static std::string apply(std::string_view format, const std::vector<Arg>& args);

 private:
  template <class T>
  static Arg toArg(T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
      return Arg(std::int64_t{v});
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      return Arg(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_integral_v<D>) {
      return Arg(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
      return Arg(static_cast<double>(v));
    } else {
      return Arg(std::string(std::string_view(v)));
    }
  }
};

}  // namespace kiv
