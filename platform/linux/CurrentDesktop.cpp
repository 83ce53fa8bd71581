#include "platform/linux/CurrentDesktop.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kiv {

bool desktopListNames(std::string_view list, std::string_view desktop) {
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string_view name = list.substr(0, colon);
    if (name.size() == desktop.size() &&
        std::equal(name.begin(), name.end(), desktop.begin(),
                   [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); })) {
      return true;
    }
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

bool currentDesktopIs(std::string_view desktop) {
  const char* list = std::getenv("XDG_CURRENT_DESKTOP");
  return list && desktopListNames(list, desktop);
}

}  // namespace kiv
