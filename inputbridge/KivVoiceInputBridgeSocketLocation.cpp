#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"

#include <cstring>

namespace kiv {

std::filesystem::path KivVoiceInputBridgeSocketLocation::directoryURL(
    const std::filesystem::path& userTemporaryDirectory) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(userTemporaryDirectory, ec);
  if (ec) resolved = userTemporaryDirectory.lexically_normal();
  // weakly_canonical keeps a trailing separator of the argument; drop it before appending.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
    resolved = resolved.parent_path();
  return resolved / directoryName;
}

std::filesystem::path KivVoiceInputBridgeSocketLocation::socketURL(
    const std::filesystem::path& userTemporaryDirectory) {
  return directoryURL(userTemporaryDirectory) / socketFileName;
}

std::filesystem::path KivVoiceInputBridgeSocketLocation::lockURL(
    const std::filesystem::path& userTemporaryDirectory) {
  return directoryURL(userTemporaryDirectory) / lockFileName;
}

std::optional<KivVoiceInputBridgeSocketAddress> KivVoiceInputBridgeSocketLocation::socketAddress(
    const std::filesystem::path& socketPath) {
  const std::string& path = socketPath.native();
  if (path.empty() || path.size() > maximumSocketPathBytes || path.find('\0') != std::string::npos)
    return std::nullopt;
  static_assert(sizeof(sockaddr_un::sun_path) > maximumSocketPathBytes);
  KivVoiceInputBridgeSocketAddress result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path, path.data(), path.size());
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return result;
}

}  // namespace kiv
