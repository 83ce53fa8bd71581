#pragma once
// Reads code identities: of the running process, of a bundle or executable on disk, and of the
// process at the other end of a connected Unix-domain socket. None means no code could be
// found at all; an identity with signatureIsValid false means code was found but failed its
// check or carries no readable signature. Nothing throws or logs.
#include "inputbridge/KivVoiceCodeIdentity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace kiv {

class KivVoiceSecurityIdentityResolver {
 public:
  virtual ~KivVoiceSecurityIdentityResolver() = default;
  virtual std::optional<KivVoiceCodeIdentity> currentProcessIdentity() const = 0;
  // Process identifier 0 and the given user identifier.
  virtual std::optional<KivVoiceCodeIdentity> staticIdentity(const std::filesystem::path& path,
                                                             std::uint32_t effectiveUserIdentifier) const = 0;
  virtual std::optional<KivVoiceCodeIdentity> connectedPeerIdentity(int socket) const = 0;
  // The running process of this user with this identifier; none when there is no such process
  // or its code cannot be read.
  virtual std::optional<KivVoiceCodeIdentity> runningProcessIdentity(std::int32_t processIdentifier) const {
    (void)processIdentifier;
    return std::nullopt;
  }
};

// This system has no code signing; identities come from what the kernel vouches for and from
// signature manifests (see CodeSignatureManifest):
// - a peer's process and user identifier from SO_PEERCRED; a peer of another user gets an
//   identity holding only those two, so it is refused without anything of it being read;
// - its executable through /proc/<pid>/exe, opened right away, so the bytes hashed are those
//   of the running image even if the file at that path has been replaced since;
// - the identifiers from the manifest beside the executable's path; the signature holds when
//   the executable's SHA-256 equals the recorded one, and that hash is the code hash;
// - the team identifier only when the executable, its manifest and every folder above them
//   can be changed by root alone. Elsewhere (a build tree, the user's home) anyone running as
//   the user could write a manifest naming any team, so such code counts as locally signed:
//   the team decision refuses it and only the local QA mode, which pins one copy by hash and
//   path, accepts it;
// - the executable's device and inode, and whether the install is protected: root alone can
//   change the executable, its manifest and every folder above (a system install), or, for
//   files of the user's, the user and root alone (a copy in the home folder);
// - a process whose executable link ends in " (deleted)" runs a file that is no longer there:
//   it gets an identity holding only its user and process, which every decision refuses.
// A bundle is a folder "<Name>.app" whose main executable is "Contents/MacOS/<Name>"; a bundle
// folder under another name (a copy on its way to being installed) names its executable by the
// "CFBundleExecutable" of its information.
class LinuxSecurityIdentityResolver final : public KivVoiceSecurityIdentityResolver {
 public:
  // Whether a file may carry a team identifier; tests replace the ownership rule.
  using ProtectionCheck = std::function<bool(const std::filesystem::path&)>;

  LinuxSecurityIdentityResolver();
  explicit LinuxSecurityIdentityResolver(ProtectionCheck isProtected);

  std::optional<KivVoiceCodeIdentity> currentProcessIdentity() const override;
  std::optional<KivVoiceCodeIdentity> staticIdentity(const std::filesystem::path& path,
                                                     std::uint32_t effectiveUserIdentifier) const override;
  std::optional<KivVoiceCodeIdentity> connectedPeerIdentity(int socket) const override;
  // Read from the running image, as for a peer.
  std::optional<KivVoiceCodeIdentity> runningProcessIdentity(std::int32_t processIdentifier) const override;

  // True when the file and every folder above it are owned by root and writable by no one
  // else. `path` must have its symbolic links resolved.
  static bool onlyRootCanChange(const std::filesystem::path& path);
  // A file of root's: onlyRootCanChange. A file of `user`'s: it and every folder above it are
  // owned by `user` or root, none is a link and none can be written by group or others. Any
  // other owner: false. `path` must have its symbolic links resolved.
  static bool onlyOwnerCanChange(const std::filesystem::path& path, std::uint32_t user);
  // The main executable of a bundle folder, or the path itself for a file.
  static std::filesystem::path mainExecutable(const std::filesystem::path& path);

 private:
  std::optional<KivVoiceCodeIdentity> processIdentity(int pid, std::uint32_t effectiveUserIdentifier) const;
  KivVoiceCodeIdentity identity(int executableFd, const std::filesystem::path& executablePath,
                                std::uint32_t effectiveUserIdentifier, std::int32_t processIdentifier) const;

  ProtectionCheck isProtected_;
};

}  // namespace kiv
