#include "common/Sha256.h"

#include <fcntl.h>
#include <unistd.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace kiv {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

namespace {
void startDigest(EVP_MD_CTX* md) {
  if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
}
}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (!context_->md) throw std::bad_alloc();
  startDigest(context_->md);
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->md); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &length);
  startDigest(context_->md);
  return digest;
}

std::string hexLowercase(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hexLowercase(hash.finish());
}

std::expected<std::string, FileError> sha256HexOfFile(const std::filesystem::path& file,
                                                      const std::function<bool()>& isCancelled) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileError::fromErrno("open"));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return sha256HexOfDescriptor(fd, isCancelled);
}

std::expected<std::string, FileError> sha256HexOfDescriptor(int fd, const std::function<bool()>& isCancelled) {
  Sha256 hash;
  auto cancelled = [&] { return isCancelled && isCancelled(); };
  if (cancelled()) return std::unexpected(FileError::cancelled());
  std::vector<std::uint8_t> chunk(kSha256FileChunkBytes);
  for (;;) {
    // Fill the whole chunk (a read may return less), so cancellation is checked per 4 MiB.
    std::size_t filled = 0;
    while (filled < chunk.size()) {
      ssize_t n = ::read(fd, chunk.data() + filled, chunk.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(FileError::fromErrno("read"));
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (filled == 0) break;
    hash.update(std::span<const std::uint8_t>(chunk.data(), filled));
    if (cancelled()) return std::unexpected(FileError::cancelled());
    if (filled < chunk.size()) break;
  }
  return hexLowercase(hash.finish());
}

}  // namespace kiv
