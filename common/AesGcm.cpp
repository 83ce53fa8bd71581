#include "common/AesGcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace kiv {
namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// The cipher is set up with the key and nonce; the nonce length is the 12-byte default.
CipherContext startCipher(bool encrypt, const SymmetricKey& key, const unsigned char* nonce) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return nullptr;
  const int ok = encrypt ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key.bytes()), nonce)
                         : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key.bytes()), nonce);
  if (ok != 1) return nullptr;
  return context;
}

}  // namespace

std::optional<SymmetricKey> SymmetricKey::random() {
  SymmetricKey key;
  if (RAND_bytes(key.bytes_.data(), static_cast<int>(key.bytes_.size())) != 1) return std::nullopt;
  return key;
}

std::optional<SymmetricKey> SymmetricKey::fromBytes(std::string_view bytes) {
  if (bytes.size() != byteCount) return std::nullopt;
  SymmetricKey key;
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(key.bytes_.data()));
  return key;
}

SymmetricKey::~SymmetricKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

void wipeSecret(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

namespace AesGcm {

std::optional<std::string> seal(const SymmetricKey& key, std::string_view plaintext) {
  Nonce nonce;
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return std::nullopt;
  return seal(key, plaintext, nonce);
}

std::optional<std::string> seal(const SymmetricKey& key, std::string_view plaintext, const Nonce& nonce) {
  if (plaintext.size() > static_cast<std::size_t>(INT_MAX) - overheadByteCount) return std::nullopt;
  auto context = startCipher(true, key, nonce.data());
  if (!context) return std::nullopt;
  std::string box(nonceByteCount + plaintext.size() + tagByteCount, '\0');
  std::copy(nonce.begin(), nonce.end(), box.begin());
  unsigned char* out = bytesOf(box) + nonceByteCount;
  int written = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context.get(), out, &written, bytesOf(plaintext), static_cast<int>(plaintext.size())) != 1)
    return std::nullopt;
  int finalWritten = 0;
  if (EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1) return std::nullopt;
  if (static_cast<std::size_t>(written + finalWritten) != plaintext.size()) return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagByteCount),
                          out + plaintext.size()) != 1)
    return std::nullopt;
  return box;
}

std::optional<std::string> open(const SymmetricKey& key, std::string_view combined) {
  if (combined.size() < overheadByteCount || combined.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const std::string_view nonce = combined.substr(0, nonceByteCount);
  const std::string_view ciphertext = combined.substr(nonceByteCount, combined.size() - overheadByteCount);
  std::string tag(combined.substr(combined.size() - tagByteCount));
  auto context = startCipher(false, key, bytesOf(nonce));
  if (!context) return std::nullopt;
  std::string plaintext(ciphertext.size(), '\0');
  int written = 0;
  if (!ciphertext.empty() && EVP_DecryptUpdate(context.get(), bytesOf(plaintext), &written, bytesOf(ciphertext),
                                               static_cast<int>(ciphertext.size())) != 1)
    return std::nullopt;
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagByteCount), bytesOf(tag)) != 1)
    return std::nullopt;
  int finalWritten = 0;
  // The tag is checked here; a mismatch gives back nothing of what was decrypted.
  if (EVP_DecryptFinal_ex(context.get(), bytesOf(plaintext) + written, &finalWritten) != 1) {
    wipeSecret(plaintext);
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace AesGcm
}  // namespace kiv
