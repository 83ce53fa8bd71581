#include "platform/linux/LinuxSystemLocale.h"

#include <algorithm>
#include <cstdlib>

namespace kiv {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; the C and POSIX locales name no language.
std::optional<std::string> localeName(std::string_view setting) {
  std::string_view name = setting.substr(0, setting.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  return std::string(name);
}

std::string languageTag(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

}  // namespace

LinuxSystemLocale::LinuxSystemLocale()
    : environment_([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      }) {}

std::optional<std::string> LinuxSystemLocale::localeSetting() const {
  for (std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto value = environment_(variable); value && !value->empty()) return localeName(*value);
  return std::nullopt;
}

std::vector<std::string> LinuxSystemLocale::preferredLanguages() const {
  std::optional<std::string> locale = localeSetting();
  std::vector<std::string> languages;
  // As with message catalogs, LANGUAGE counts only when a real locale is set.
  if (auto list = environment_("LANGUAGE"); list && locale) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      if (auto name = localeName(rest.substr(0, colon))) languages.push_back(languageTag(*name));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (languages.empty() && locale) languages.push_back(languageTag(*locale));
  return languages;
}

std::string LinuxSystemLocale::currentIdentifier() const { return localeSetting().value_or("en_US_POSIX"); }

}  // namespace kiv
