#pragma once
// AES-256-GCM sealed boxes in their combined form: a 12-byte nonce, the ciphertext (as long as
// the plaintext) and a 16-byte tag, with no additional authenticated data. Keys and nonces come
// from OpenSSL's random generator.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// A 256-bit symmetric key. Its bytes are wiped when it goes.
class SymmetricKey {
 public:
  static constexpr std::size_t byteCount = 32;

  // A new random key; nothing when the random generator fails.
  static std::optional<SymmetricKey> random();
  // Exactly 32 bytes, else nothing.
  static std::optional<SymmetricKey> fromBytes(std::string_view bytes);

  SymmetricKey(const SymmetricKey&) = default;
  SymmetricKey& operator=(const SymmetricKey&) = default;
  ~SymmetricKey();

  std::string_view bytes() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  friend bool operator==(const SymmetricKey&, const SymmetricKey&) = default;

 private:
  SymmetricKey() = default;
  std::array<std::uint8_t, byteCount> bytes_{};
};

// Wipes secret bytes held in a string (a key read from the keychain) before the string goes.
void wipeSecret(std::string& bytes);

namespace AesGcm {

constexpr std::size_t nonceByteCount = 12;
constexpr std::size_t tagByteCount = 16;
constexpr std::size_t overheadByteCount = nonceByteCount + tagByteCount;
using Nonce = std::array<std::uint8_t, nonceByteCount>;

// Under a fresh random nonce; nothing when the random generator or the cipher fails.
std::optional<std::string> seal(const SymmetricKey& key, std::string_view plaintext);
// Under the given nonce. Only for known answers: a nonce must never be used twice with a key.
std::optional<std::string> seal(const SymmetricKey& key, std::string_view plaintext, const Nonce& nonce);
// The plaintext, or nothing when the box is shorter than a nonce and a tag or its tag does not
// verify under `key` (altered, or sealed under another key).
std::optional<std::string> open(const SymmetricKey& key, std::string_view combined);

}  // namespace AesGcm
}  // namespace kiv
