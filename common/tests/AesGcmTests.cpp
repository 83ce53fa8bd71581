#include "common/AesGcm.h"
#include "common/Sha256.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string hexOf(std::string_view bytes) {
  return hexLowercase(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

AesGcm::Nonce nonceOf(std::string_view hex) {
  AesGcm::Nonce nonce{};
  const std::string bytes = fromHex(hex);
  std::copy(bytes.begin(), bytes.end(), nonce.begin());
  return nonce;
}

SymmetricKey keyOf(std::string_view hex) { return SymmetricKey::fromBytes(fromHex(hex)).value(); }

// The published AES-256 GCM test cases without additional data (McGrew and Viega's paper
// on GCM, test cases 13 to 15).
struct KnownAnswer {
  const char* key;
  const char* nonce;
  const char* plaintext;
  const char* ciphertext;
  const char* tag;
};
const KnownAnswer kKnownAnswers[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

TEST(AesGcm, PublishedVectorsSealAndOpenInTheCombinedForm) {
  for (const auto& c : kKnownAnswers) {
    const auto key = keyOf(c.key);
    auto box = AesGcm::seal(key, fromHex(c.plaintext), nonceOf(c.nonce));
    ASSERT_TRUE(box) << c.ciphertext;
    EXPECT_EQ(hexOf(*box), std::string(c.nonce) + c.ciphertext + c.tag);
    EXPECT_EQ(AesGcm::open(key, *box), fromHex(c.plaintext));
  }
}

TEST(AesGcm, OpeningRefusesAlteredShortOrForeignBoxes) {
  const auto& c = kKnownAnswers[2];
  const auto key = keyOf(c.key);
  const std::string box = fromHex(std::string(c.nonce) + c.ciphertext + c.tag);
  // A flipped bit anywhere: nonce, ciphertext or tag.
  for (std::size_t i = 0; i < box.size(); ++i) {
    std::string altered = box;
    altered[i] = static_cast<char>(altered[i] ^ 0x01);
    EXPECT_FALSE(AesGcm::open(key, altered)) << "byte " << i;
  }
  EXPECT_FALSE(AesGcm::open(key, box.substr(0, box.size() - 1)));
  EXPECT_FALSE(AesGcm::open(key, box + '\0'));
  EXPECT_FALSE(AesGcm::open(keyOf(kKnownAnswers[0].key), box));

  // 28 bytes is the smallest box (an empty plaintext); 27 cannot be split.
  const std::string empty = fromHex(std::string(kKnownAnswers[0].nonce) + kKnownAnswers[0].tag);
  ASSERT_EQ(empty.size(), AesGcm::overheadByteCount);
  EXPECT_EQ(AesGcm::open(keyOf(kKnownAnswers[0].key), empty), "");
  EXPECT_FALSE(AesGcm::open(keyOf(kKnownAnswers[0].key), empty.substr(1)));
}

TEST(AesGcm, EverySealDrawsAFreshNonce) {
  const auto key = SymmetricKey::random().value();
  const std::string plaintext = "{\"version\":1}";
  const auto first = AesGcm::seal(key, plaintext).value();
  const auto second = AesGcm::seal(key, plaintext).value();
  ASSERT_EQ(first.size(), plaintext.size() + AesGcm::overheadByteCount);
  ASSERT_EQ(second.size(), first.size());
  EXPECT_NE(first.substr(0, AesGcm::nonceByteCount), second.substr(0, AesGcm::nonceByteCount));
  EXPECT_EQ(AesGcm::open(key, first), plaintext);
  EXPECT_EQ(AesGcm::open(key, second), plaintext);
}

TEST(SymmetricKey, IsExactlyThirtyTwoBytes) {
  EXPECT_FALSE(SymmetricKey::fromBytes(std::string(31, 'k')));
  EXPECT_FALSE(SymmetricKey::fromBytes(std::string(33, 'k')));
  EXPECT_FALSE(SymmetricKey::fromBytes(""));
  const auto key = SymmetricKey::fromBytes(std::string(32, 'k'));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->bytes(), std::string(32, 'k'));
  EXPECT_NE(SymmetricKey::random()->bytes(), SymmetricKey::random()->bytes());
}

}  // namespace
}  // namespace kiv
