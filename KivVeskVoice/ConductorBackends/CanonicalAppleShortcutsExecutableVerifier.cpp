#include "KivVeskVoice/ConductorBackends/CanonicalAppleShortcutsExecutableVerifier.h"

#include "platform/linux/LinuxExecutableInspector.h"

namespace kiv {

const std::filesystem::path& CanonicalAppleShortcutsExecutableVerifier::canonicalURL() {
  static const std::filesystem::path path("/usr/bin/shortcuts");
  return path;
}

CanonicalAppleShortcutsExecutableVerifier::CanonicalAppleShortcutsExecutableVerifier()
    : CanonicalAppleShortcutsExecutableVerifier(std::make_shared<LinuxExecutableInspector>()) {}

CanonicalAppleShortcutsExecutableVerifier::CanonicalAppleShortcutsExecutableVerifier(
    std::shared_ptr<const ExecutableInspector> inspector, std::filesystem::path canonicalPath)
    : inspector_(std::move(inspector)), canonicalPath_(std::move(canonicalPath)) {}

std::expected<std::filesystem::path, CanonicalAppleShortcutsExecutableVerifier::Refusal>
CanonicalAppleShortcutsExecutableVerifier::verify() const {
  using FileType = ExecutableInspector::FileType;
  // A link at the path, or on any folder above it, resolves elsewhere and is refused.
  const auto resolved = inspector_->resolvedPath(canonicalPath_.lexically_normal());
  if (!resolved || resolved->string() != canonicalPath_.string()) return std::unexpected(Refusal::notAtCanonicalPath);

  const auto attributes = inspector_->attributes(*resolved);
  if (!attributes) return std::unexpected(Refusal::attributesUnreadable);
  if (attributes->type != FileType::regular) return std::unexpected(Refusal::notRegularFile);
  if (attributes->owner != 0) return std::unexpected(Refusal::notOwnedByRoot);
  if (!attributes->permissions) return std::unexpected(Refusal::permissionsUnreadable);
  if ((*attributes->permissions & 0022) != 0) return std::unexpected(Refusal::writableByOthers);

  const auto mountPoint = inspector_->volumeMountPoint(*resolved);
  if (!mountPoint || mountPoint->lexically_normal().string() != "/") return std::unexpected(Refusal::notOnSystemVolume);
  if (inspector_->isOnReadOnlyVolume(*resolved) != true) return std::unexpected(Refusal::volumeNotReadOnly);

  if (!inspector_->hasPlatformSignature(*resolved, signingIdentifier, codeRequirement))
    return std::unexpected(Refusal::noPlatformSignature);
  return *resolved;
}

std::optional<std::filesystem::path> CanonicalAppleShortcutsExecutableVerifier::verifiedExecutableURL() const {
  auto verified = verify();
  if (!verified) return std::nullopt;
  return std::move(*verified);
}

}  // namespace kiv
