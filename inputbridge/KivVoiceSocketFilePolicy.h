#pragma once
// Both programs refuse to use the bridge folder, lock file or socket unless it has exactly the
// expected kind, owner and permissions. The policy only reports; it never repairs or removes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

namespace kiv {

enum class KivVoiceSocketFileKind { directory, regular, socket, symbolicLink, other };

struct KivVoiceSocketFileSnapshot {
  KivVoiceSocketFileKind kind = KivVoiceSocketFileKind::other;
  std::uint32_t ownerUserIdentifier = 0;
  std::uint16_t permissions = 0;  // the nine permission bits only

  // The entry itself, a final symbolic link not followed; none when it cannot be examined.
  static std::optional<KivVoiceSocketFileSnapshot> ofPath(const std::filesystem::path& path);
  // The file behind an open descriptor.
  static std::optional<KivVoiceSocketFileSnapshot> ofDescriptor(int fd);

  friend bool operator==(const KivVoiceSocketFileSnapshot&, const KivVoiceSocketFileSnapshot&) = default;
};

enum class KivVoiceSocketFilePolicyError { wrongKind, wrongOwner, unsafePermissions };

struct KivVoiceSocketFilePolicy {
  using Error = KivVoiceSocketFilePolicyError;
  static std::expected<void, Error> validateDirectory(const KivVoiceSocketFileSnapshot& snapshot,
                                                      std::uint32_t expectedUserIdentifier);
  static std::expected<void, Error> validateLockFile(const KivVoiceSocketFileSnapshot& snapshot,
                                                     std::uint32_t expectedUserIdentifier);
  static std::expected<void, Error> validateSocket(const KivVoiceSocketFileSnapshot& snapshot,
                                                   std::uint32_t expectedUserIdentifier);
};

}  // namespace kiv
