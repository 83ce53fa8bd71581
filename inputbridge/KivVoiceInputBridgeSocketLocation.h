#pragma once
// Where the bridge socket lives: a private folder in the user's temporary folder, the same for
// both programs because both run as that user.
//   T/com.kivvoice.inputmethod             directory, 0700
//   T/com.kivvoice.inputmethod/bridge-v1.lock  regular file, 0600, locked while the helper listens
//   T/com.kivvoice.inputmethod/bridge-v1.sock  the helper's listening socket, 0600
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>

namespace kiv {

struct KivVoiceInputBridgeSocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

struct KivVoiceInputBridgeSocketLocation {
  static constexpr std::string_view directoryName = "com.kivvoice.inputmethod";
  static constexpr std::string_view socketFileName = "bridge-v1.sock";
  static constexpr std::string_view lockFileName = "bridge-v1.lock";
  // Longest usable socket path in UTF-8 bytes; one byte of the 104-byte path field always
  // stays zero. Kept below what this system's address record could hold, so both programs
  // agree on one limit wherever they run.
  static constexpr std::size_t maximumSocketPathBytes = 103;

  // The temporary folder with symbolic links resolved, then the bridge folder's name.
  static std::filesystem::path directoryURL(const std::filesystem::path& userTemporaryDirectory);
  static std::filesystem::path socketURL(const std::filesystem::path& userTemporaryDirectory);
  static std::filesystem::path lockURL(const std::filesystem::path& userTemporaryDirectory);

  // The address for bind and connect; none for an empty path, a path longer than 103 bytes,
  // or one holding a zero byte.
  static std::optional<KivVoiceInputBridgeSocketAddress> socketAddress(const std::filesystem::path& socketPath);
};

}  // namespace kiv
