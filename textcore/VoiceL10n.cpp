#include "textcore/VoiceL10n.h"

#include "common/CLocale.h"
#include "common/CanonicalJson.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <locale>
#include <mutex>
#include <shared_mutex>
#include <sstream>

namespace kiv {
namespace {

struct State {
  std::shared_mutex mutex;
  std::map<std::string, std::string, std::less<>> table;
  std::map<std::string, std::string, std::less<>> developmentTable;
  std::string decimalSeparator = VoiceL10n::decimalSeparatorFor({});
  std::string localeIdentifier = icu::Locale::getDefault().getName();
};

icu::Locale localeNamed(std::string_view identifier) {
  if (identifier.empty()) return icu::Locale::getDefault();
  return icu::Locale(std::string(identifier).c_str());
}

State& state() {
  static State s;
  return s;
}

struct Spec {
  int position = 0;  // 1-based when given as "n$"
  std::string flags;
  int width = -1;
  bool widthFromArg = false;
  int precision = -1;
  bool precisionFromArg = false;
  char conversion = 0;
};

std::int64_t asSigned(const VoiceL10n::Arg& a) {
  if (auto* p = std::get_if<std::int64_t>(&a)) return *p;
  if (auto* p = std::get_if<std::uint64_t>(&a)) return static_cast<std::int64_t>(*p);
  if (auto* p = std::get_if<double>(&a)) return static_cast<std::int64_t>(*p);
  return 0;
}

std::uint64_t asUnsigned(const VoiceL10n::Arg& a) {
  if (auto* p = std::get_if<std::uint64_t>(&a)) return *p;
  if (auto* p = std::get_if<std::int64_t>(&a)) return static_cast<std::uint64_t>(*p);
  if (auto* p = std::get_if<double>(&a)) return static_cast<std::uint64_t>(*p);
  return 0;
}

double asDouble(const VoiceL10n::Arg& a) {
  if (auto* p = std::get_if<double>(&a)) return *p;
  if (auto* p = std::get_if<std::int64_t>(&a)) return static_cast<double>(*p);
  if (auto* p = std::get_if<std::uint64_t>(&a)) return static_cast<double>(*p);
  return 0;
}

std::string asText(const VoiceL10n::Arg& a) {
  if (auto* p = std::get_if<std::string>(&a)) return *p;
  if (auto* p = std::get_if<std::int64_t>(&a)) return std::to_string(*p);
  if (auto* p = std::get_if<std::uint64_t>(&a)) return std::to_string(*p);
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << std::get<double>(a);
  return os.str();
}

// Builds a numeric format from parsed pieces only: digits, known flags and one conversion.
std::string numericFormat(const Spec& s, const char* length) {
  std::string f = "%";
  for (char c : s.flags)
    if (std::string_view("-+ #0'").find(c) != std::string_view::npos && c != '\'') f.push_back(c);
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) f += "." + std::to_string(s.precision);
  f += length;
  f.push_back(s.conversion);
  return f;
}

void pad(std::string& out, const std::string& text, const Spec& s) {
  std::size_t w = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  bool left = s.flags.find('-') != std::string::npos;
  if (!left && n < w) out.append(w - n, ' ');
  out += text;
  if (left && n < w) out.append(w - n, ' ');
}

}  // namespace

std::string VoiceL10n::lookup(std::string_view key) {
  auto& st = state();
  std::shared_lock lock(st.mutex);
  if (auto it = st.table.find(key); it != st.table.end()) return it->second;
  if (auto it = st.developmentTable.find(key); it != st.developmentTable.end()) return it->second;
  return std::string(key);
}

void VoiceL10n::setTable(std::map<std::string, std::string, std::less<>> table) { setTables(std::move(table), {}); }

void VoiceL10n::setTables(std::map<std::string, std::string, std::less<>> table,
                          std::map<std::string, std::string, std::less<>> developmentTable) {
  auto& st = state();
  std::unique_lock lock(st.mutex);
  st.table = std::move(table);
  st.developmentTable = std::move(developmentTable);
}

std::optional<std::map<std::string, std::string, std::less<>>> VoiceL10n::readTable(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  auto j = parseJson(buf.str());
  if (!j || !j->is_object()) return std::nullopt;
  std::map<std::string, std::string, std::less<>> table;
  for (auto it = j->begin(); it != j->end(); ++it)
    if (it.value().is_string()) table.emplace(it.key(), it.value().get<std::string>());
  return table;
}

bool VoiceL10n::loadTable(const std::string& path) {
  auto table = readTable(path);
  setTable(table.value_or(std::map<std::string, std::string, std::less<>>{}));
  return table.has_value();
}

std::string VoiceL10n::decimalSeparatorFor(std::string_view localeIdentifier) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(localeNamed(localeIdentifier), status);
  if (U_FAILURE(status)) return ".";
  std::string separator;
  symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
  return separator.empty() ? "." : separator;
}

std::filesystem::path VoiceL10n::tablePath(const std::filesystem::path& resourceDirectory, std::string_view language) {
  return resourceDirectory / (std::string(language) + ".lproj") / "Localizable.json";
}

namespace {

constexpr std::string_view kDevelopmentLanguage = "en";

// The table names a language may have, most specific first: "zh_Hant_TW", "zh_TW", "zh_Hant", "zh".
std::vector<std::string> tableNames(std::string identifier) {
  std::replace(identifier.begin(), identifier.end(), '-', '_');
  const icu::Locale locale(identifier.c_str());
  const std::string language = locale.getLanguage();
  if (language.empty()) return {};
  const std::string script = locale.getScript();
  const std::string region = locale.getCountry();
  std::vector<std::string> names;
  if (!script.empty() && !region.empty()) names.push_back(language + "_" + script + "_" + region);
  if (!region.empty()) names.push_back(language + "_" + region);
  if (!script.empty()) names.push_back(language + "_" + script);
  names.push_back(language);
  return names;
}

}  // namespace

std::string VoiceL10n::tableLanguage(const std::filesystem::path& resourceDirectory,
                                     const std::vector<std::string>& preferredLanguages) {
  auto present = [&](const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(tablePath(resourceDirectory, name), error);
  };
  for (const auto& preferred : preferredLanguages)
    for (const auto& name : tableNames(preferred))
      if (present(name)) return name;
  return present(std::string(kDevelopmentLanguage)) ? std::string(kDevelopmentLanguage) : std::string();
}

bool VoiceL10n::start(const std::filesystem::path& resourceDirectory, std::string_view localeIdentifier,
                      const std::vector<std::string>& preferredLanguages) {
  const icu::Locale locale = localeNamed(localeIdentifier);
  setLocale(locale.getName());
  const auto language =
      tableLanguage(resourceDirectory, preferredLanguages.empty() ? std::vector<std::string>{locale.getName()} : preferredLanguages);
  auto development = readTable(tablePath(resourceDirectory, kDevelopmentLanguage));
  auto chosen = language.empty() || language == kDevelopmentLanguage ? std::nullopt
                                                                        : readTable(tablePath(resourceDirectory, language));
  const bool loaded = chosen.has_value() || development.has_value();
  if (chosen)
    setTables(std::move(*chosen), development.value_or(std::map<std::string, std::string, std::less<>>{}));
  else
    setTable(development.value_or(std::map<std::string, std::string, std::less<>>{}));
  return loaded;
}

std::string VoiceL10n::localeIdentifier() {
  auto& st = state();
  std::shared_lock lock(st.mutex);
  return st.localeIdentifier;
}

void VoiceL10n::setLocale(std::string_view localeIdentifier) {
  std::string separator = decimalSeparatorFor(localeIdentifier);
  auto& st = state();
  std::unique_lock lock(st.mutex);
  st.localeIdentifier = localeIdentifier.empty() ? icu::Locale::getDefault().getName() : std::string(localeIdentifier);
  st.decimalSeparator = std::move(separator);
}

void VoiceL10n::setDecimalSeparator(std::string separator) {
  auto& st = state();
  std::unique_lock lock(st.mutex);
  st.decimalSeparator = std::move(separator);
}

std::string VoiceL10n::formatList(std::string_view key, const std::vector<Arg>& args) {
  return apply(lookup(key), args);
}

std::string VoiceL10n::apply(std::string_view fmt, const std::vector<Arg>& args) {
  // Numbers are written in the C locale and then given the table's separator, whatever the
  // process locale says.
  const CLocaleScope numbers;
  std::string decimal;
  {
    auto& st = state();
    std::shared_lock lock(st.mutex);
    decimal = st.decimalSeparator;
  }
  std::string out;
  out.reserve(fmt.size() + 16);
  std::size_t nextArg = 0;
  auto take = [&](int position) -> const Arg* {
    std::size_t index = position > 0 ? static_cast<std::size_t>(position - 1) : nextArg++;
    return index < args.size() ? &args[index] : nullptr;
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  for (std::size_t i = 0; i < fmt.size();) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    Spec s;
    // Optional "n$" position.
    std::size_t j = i;
    int num = 0;
    while (j < fmt.size() && isDigit(fmt[j])) num = num * 10 + (fmt[j++] - '0');
    if (j > i && j < fmt.size() && fmt[j] == '$') {
      s.position = num;
      i = j + 1;
    }
    while (i < fmt.size() && std::string_view("-+ #0'").find(fmt[i]) != std::string_view::npos)
      s.flags.push_back(fmt[i++]);
    if (i < fmt.size() && fmt[i] == '*') {
      s.widthFromArg = true;
      ++i;
    } else if (i < fmt.size() && isDigit(fmt[i])) {
      s.width = 0;
      while (i < fmt.size() && isDigit(fmt[i])) s.width = s.width * 10 + (fmt[i++] - '0');
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        s.precisionFromArg = true;
        ++i;
      } else {
        s.precision = 0;
        while (i < fmt.size() && isDigit(fmt[i])) s.precision = s.precision * 10 + (fmt[i++] - '0');
      }
    }
    while (i < fmt.size() && std::string_view("hlqLztj").find(fmt[i]) != std::string_view::npos) ++i;
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));  // a dangling '%' stays as written
      break;
    }
    s.conversion = fmt[i++];
    if (s.widthFromArg) {
      const Arg* a = take(0);
      s.width = a ? static_cast<int>(asSigned(*a)) : -1;
    }
    if (s.precisionFromArg) {
      const Arg* a = take(0);
      s.precision = a ? static_cast<int>(asSigned(*a)) : -1;
      if (s.precision < 0) s.precision = -1;
    }
    if (s.width > 256) s.width = 256;  // keeps every conversion inside buf
    char buf[512];
    switch (s.conversion) {
      case '@':
      case 's':
      case 'S': {
        const Arg* a = take(s.position);
        std::string text = a ? asText(*a) : std::string();
        if (s.precision >= 0 && s.conversion != '@') {
          std::size_t k = 0, n = 0;
          while (k < text.size() && n < static_cast<std::size_t>(s.precision)) {
            ++k;
            while (k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) ++k;
            ++n;
          }
          text.resize(k);
        }
        pad(out, text, s);
        break;
      }
      case 'd':
      case 'i': {
        const Arg* a = take(s.position);
        std::snprintf(buf, sizeof buf, numericFormat(s, "ll").c_str(),
                      static_cast<long long>(a ? asSigned(*a) : 0));
        out += buf;
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const Arg* a = take(s.position);
        std::snprintf(buf, sizeof buf, numericFormat(s, "ll").c_str(),
                      static_cast<unsigned long long>(a ? asUnsigned(*a) : 0));
        out += buf;
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        const Arg* a = take(s.position);
        if (s.precision > 100) s.precision = 100;
        std::snprintf(buf, sizeof buf, numericFormat(s, "").c_str(), a ? asDouble(*a) : 0.0);
        std::string text = buf;
        if (decimal != ".")
          if (auto p = text.find('.'); p != std::string::npos) text.replace(p, 1, decimal);
        out += text;
        break;
      }
      case 'c': {
        const Arg* a = take(s.position);
        out.push_back(static_cast<char>(a ? asSigned(*a) : '?'));
        break;
      }
      default:
        out.append(fmt.substr(start, i - start));  // unknown conversion: left as written
    }
  }
  return out;
}

}  // namespace kiv
