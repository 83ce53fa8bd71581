#include "inputbridge/KivVoiceSocketFilePolicy.h"

#include <sys/stat.h>

namespace kiv {
namespace {

std::optional<KivVoiceSocketFileSnapshot> fromStat(const struct stat& st) {
  KivVoiceSocketFileKind kind;
  switch (st.st_mode & S_IFMT) {
    case S_IFDIR: kind = KivVoiceSocketFileKind::directory; break;
    case S_IFREG: kind = KivVoiceSocketFileKind::regular; break;
    case S_IFSOCK: kind = KivVoiceSocketFileKind::socket; break;
    case S_IFLNK: kind = KivVoiceSocketFileKind::symbolicLink; break;
    default: kind = KivVoiceSocketFileKind::other;
  }
  return KivVoiceSocketFileSnapshot{kind, static_cast<std::uint32_t>(st.st_uid),
                                    static_cast<std::uint16_t>(st.st_mode & 0777)};
}

std::expected<void, KivVoiceSocketFilePolicyError> check(const KivVoiceSocketFileSnapshot& s,
                                                         KivVoiceSocketFileKind kind,
                                                         std::uint16_t permissions,
                                                         std::uint32_t expectedUser) {
  if (s.kind != kind) return std::unexpected(KivVoiceSocketFilePolicyError::wrongKind);
  if (s.ownerUserIdentifier != expectedUser) return std::unexpected(KivVoiceSocketFilePolicyError::wrongOwner);
  // Fewer permissions than required are refused too: only the exact mode is known to work.
  if (s.permissions != permissions) return std::unexpected(KivVoiceSocketFilePolicyError::unsafePermissions);
  return {};
}

}  // namespace

std::optional<KivVoiceSocketFileSnapshot> KivVoiceSocketFileSnapshot::ofPath(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return fromStat(st);
}

std::optional<KivVoiceSocketFileSnapshot> KivVoiceSocketFileSnapshot::ofDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return fromStat(st);
}

std::expected<void, KivVoiceSocketFilePolicyError> KivVoiceSocketFilePolicy::validateDirectory(
    const KivVoiceSocketFileSnapshot& s, std::uint32_t expectedUser) {
  return check(s, KivVoiceSocketFileKind::directory, 0700, expectedUser);
}

std::expected<void, KivVoiceSocketFilePolicyError> KivVoiceSocketFilePolicy::validateLockFile(
    const KivVoiceSocketFileSnapshot& s, std::uint32_t expectedUser) {
  return check(s, KivVoiceSocketFileKind::regular, 0600, expectedUser);
}

std::expected<void, KivVoiceSocketFilePolicyError> KivVoiceSocketFilePolicy::validateSocket(
    const KivVoiceSocketFileSnapshot& s, std::uint32_t expectedUser) {
  return check(s, KivVoiceSocketFileKind::socket, 0600, expectedUser);
}

}  // namespace kiv
