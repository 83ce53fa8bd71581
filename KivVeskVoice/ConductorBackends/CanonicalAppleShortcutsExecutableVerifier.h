#pragma once
// Accepts the Shortcuts tool only at its one canonical path, reached without any symbolic link:
// a root-owned regular file that only its owner may write, on the read-only system volume,
// signed by the platform with the tool's identifier. Nothing is cached: every question
// inspects the file again. Linux has no platform signature, so on Linux it never accepts.
#include "KivVeskVoice/ConductorBackends/AppleShortcutsExecutableVerifying.h"
#include "platform/ExecutableInspector.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

namespace kiv {

class CanonicalAppleShortcutsExecutableVerifier final : public AppleShortcutsExecutableVerifying {
 public:
  static constexpr std::string_view signingIdentifier = "com.apple.shortcuts.ShortcutsCommandLine";
  static constexpr std::string_view codeRequirement =
      "identifier \"com.apple.shortcuts.ShortcutsCommandLine\" and anchor apple";
  // "/usr/bin/shortcuts".
  static const std::filesystem::path& canonicalURL();

  // Which check refused, in the order they are made.
  enum class Refusal : std::uint8_t {
    notAtCanonicalPath,  // missing, or reached through a link
    attributesUnreadable,
    notRegularFile,
    notOwnedByRoot,
    permissionsUnreadable,
    writableByOthers,  // group- or other-writable
    notOnSystemVolume,
    volumeNotReadOnly,  // also when the volume's flags cannot be read
    noPlatformSignature,
  };

  // The system's own file at the canonical path, inspected with the platform's inspector.
  CanonicalAppleShortcutsExecutableVerifier();
  // Another path stands in for the canonical one only in tests.
  explicit CanonicalAppleShortcutsExecutableVerifier(std::shared_ptr<const ExecutableInspector> inspector,
                                                     std::filesystem::path canonicalPath = canonicalURL());

  std::expected<std::filesystem::path, Refusal> verify() const;
  std::optional<std::filesystem::path> verifiedExecutableURL() const override;

 private:
  std::shared_ptr<const ExecutableInspector> inspector_;
  std::filesystem::path canonicalPath_;
};

}  // namespace kiv
