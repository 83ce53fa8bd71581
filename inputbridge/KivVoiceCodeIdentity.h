#pragma once
// What one program knows about the code of a process or of a bundle on disk: who runs it, and
// what its signature says. Read by the security identity resolver; judged by the peer
// authentication policy.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// Which file an executable is: its device and inode, the same for every path and every process
// that runs it.
struct KivVoiceFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const KivVoiceFileIdentity&, const KivVoiceFileIdentity&) = default;
};

struct KivVoiceCodeIdentity {
  std::uint32_t effectiveUserIdentifier = 0;  // for an identity read from disk: the caller's
  std::int32_t processIdentifier = 0;         // 0 for an identity read from disk
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> signingIdentifier;
  std::optional<std::string> teamIdentifier;
  std::optional<std::vector<std::uint8_t>> cdHash;
  std::optional<std::string> mainExecutablePath;  // symbolic links resolved
  bool signatureIsValid = false;
  // The executable file (for a process, its running image); none when it could not be read.
  std::optional<KivVoiceFileIdentity> executableFile;
  // The executable, its manifest and every folder above them can be changed only by root (a
  // system install), or, for files of this identity's user, by that user and root alone.
  bool installIsProtected = false;

  friend bool operator==(const KivVoiceCodeIdentity&, const KivVoiceCodeIdentity&) = default;
};

}  // namespace kiv
