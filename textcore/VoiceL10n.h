#pragma once
// Turns an English message (the lookup key and its own fallback) into the text shown to the
// user. The formatter is printf-style but type-safe: arguments travel as tagged values and
// the looked-up text is interpreted by our own parser, never handed to vsnprintf as a format.
#include <cstdint>
#include <filesystem>
#include <map>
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

  // The text the "Localizable" table holds for `key`, or the key itself.
  static std::string lookup(std::string_view key);

  // Replaces the table (key to translated format). An empty table means English.
  static void setTable(std::map<std::string, std::string, std::less<>> table);
  // Loads a "Localizable" table from a JSON object file of key/value strings. A missing or
  // damaged file leaves the table empty, which is the English fallback.
  static bool loadTable(const std::string& path);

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
  // Called once at start: takes the decimal separator of `localeIdentifier` (such as "de_DE"
  // or "ja-JP"; empty means ICU's default locale) and loads the table of its language, the
  // most specific one present ("pt_BR" before "pt"). No table means English. Returns whether a
  // table was loaded.
  static bool start(const std::filesystem::path& resourceDirectory, std::string_view localeIdentifier = {});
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
