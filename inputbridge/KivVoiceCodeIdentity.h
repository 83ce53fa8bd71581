#pragma once
// What one program knows about the code of a process or of a bundle on disk: who runs it, and
// what its signature says. Read by the security identity resolver; judged by the peer
// authentication policy.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct KivVoiceCodeIdentity {
  std::uint32_t effectiveUserIdentifier = 0;  // for an identity read from disk: the caller's
  std::int32_t processIdentifier = 0;         // 0 for an identity read from disk
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> signingIdentifier;
  std::optional<std::string> teamIdentifier;
  std::optional<std::vector<std::uint8_t>> cdHash;
  std::optional<std::string> mainExecutablePath;  // symbolic links resolved
  bool signatureIsValid = false;

  friend bool operator==(const KivVoiceCodeIdentity&, const KivVoiceCodeIdentity&) = default;
};

}  // namespace kiv
