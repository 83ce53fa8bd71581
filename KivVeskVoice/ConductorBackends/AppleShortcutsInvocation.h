#pragma once
// One checked call of the Shortcuts tool: the verified program, the arguments "run" and the
// Shortcut's untouched name (one argument, never through a shell), and the selected text as
// standard input when there is one.
#include "KivVeskVoice/ConductorBackends/CanonicalAppleShortcutsExecutableVerifier.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct AppleShortcutsInvocation {
  static constexpr std::size_t maximumNameScalars = 128;
  static constexpr std::size_t maximumSelectedTextBytes = 8192;

  std::filesystem::path executableURL;
  std::vector<std::string> arguments;
  std::optional<std::vector<std::uint8_t>> standardInput;

  // None when the program is not at the canonical path, the name is empty, longer than 128
  // scalars or holds a control or format character, or a given selected text is empty or
  // longer than 8192 UTF-8 bytes. Text that is not valid UTF-8 is refused as well.
  // The name and text bounds alone: the name not empty, at most 128 scalars, no control or
  // format character; a given text 1 to 8192 UTF-8 bytes; both valid UTF-8.
  static bool withinBounds(std::string_view shortcutName, const std::optional<std::string>& selectedText);

  static std::optional<AppleShortcutsInvocation> make(
      const std::filesystem::path& executableURL, std::string_view shortcutName,
      const std::optional<std::string>& selectedText,
      const std::filesystem::path& canonicalPath = CanonicalAppleShortcutsExecutableVerifier::canonicalURL());

  friend bool operator==(const AppleShortcutsInvocation&, const AppleShortcutsInvocation&) = default;
};

}  // namespace kiv
