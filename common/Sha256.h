#pragma once
// SHA-256, incrementally or of a whole file. Digests are written as 64 lower-case hexadecimal
// characters, two per byte, most significant digit first.
#include "common/FileError.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kiv {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // Ends the computation; the object then starts over as new.
  Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string hexLowercase(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

// Files are read in chunks of this size, so memory stays bounded whatever the file's size.
constexpr std::size_t kSha256FileChunkBytes = 4 * 1024 * 1024;

// Hashes a file. `isCancelled` is asked before the first read and after each chunk; when it
// answers true the result is FileError::cancelled(). Blocking: run it off the main executor.
std::expected<std::string, FileError> sha256HexOfFile(const std::filesystem::path& file,
                                                      const std::function<bool()>& isCancelled = {});
// The same for a file already open for reading, from its current offset; `fd` stays open.
std::expected<std::string, FileError> sha256HexOfDescriptor(int fd, const std::function<bool()>& isCancelled = {});

}  // namespace kiv
