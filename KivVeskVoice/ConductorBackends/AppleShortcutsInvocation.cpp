#include "KivVeskVoice/ConductorBackends/AppleShortcutsInvocation.h"

#include "common/TextUnits.h"

#include <unicode/uchar.h>

namespace kiv {
namespace {

bool holdsControlOrFormat(std::string_view utf8) {
  std::size_t position = 0;
  while (position < utf8.size()) {
    const auto type = u_charType(static_cast<UChar32>(decodeScalar(utf8, position)));
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
  }
  return false;
}

}  // namespace

bool AppleShortcutsInvocation::withinBounds(std::string_view shortcutName,
                                            const std::optional<std::string>& selectedText) {
  if (shortcutName.empty() || !isValidUtf8(shortcutName) || scalarCount(shortcutName) > maximumNameScalars)
    return false;
  if (holdsControlOrFormat(shortcutName)) return false;
  return !selectedText || (!selectedText->empty() && selectedText->size() <= maximumSelectedTextBytes &&
                           isValidUtf8(*selectedText));
}

std::optional<AppleShortcutsInvocation> AppleShortcutsInvocation::make(const std::filesystem::path& executableURL,
                                                                       std::string_view shortcutName,
                                                                       const std::optional<std::string>& selectedText,
                                                                       const std::filesystem::path& canonicalPath) {
  if (executableURL.string() != canonicalPath.string()) return std::nullopt;
  if (!withinBounds(shortcutName, selectedText)) return std::nullopt;

  AppleShortcutsInvocation invocation;
  invocation.executableURL = executableURL;
  invocation.arguments = {"run", std::string(shortcutName)};
  if (selectedText) invocation.standardInput = std::vector<std::uint8_t>(selectedText->begin(), selectedText->end());
  return invocation;
}

}  // namespace kiv
