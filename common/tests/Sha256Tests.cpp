#include "common/PrivateFiles.h"
#include "common/Sha256.h"
#include "common/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using kiv::testing::TempFolder;

// Known answers from the published SHA-256 test vectors.
const std::string kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256, KnownAnswers) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), kMillionA.c_str()},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.substr(0, 16);

  // Fed in parts, and reused after finish().
  Sha256 hash;
  hash.update("ab");
  hash.update("c");
  EXPECT_EQ(hexLowercase(hash.finish()), cases[1].digest);
  EXPECT_EQ(hexLowercase(hash.finish()), cases[0].digest);
}

TEST(Sha256, FilesAreHashedAcrossChunkBoundaries) {
  TempFolder tmp;
  ASSERT_TRUE(writeFileAtomically(tmp / "million", std::string(1000000, 'a')));
  EXPECT_EQ(sha256HexOfFile(tmp / "million").value(), kMillionA);
  ASSERT_TRUE(writeFileAtomically(tmp / "empty", ""));
  EXPECT_EQ(sha256HexOfFile(tmp / "empty").value(), sha256Hex(""));

  // Exactly one chunk, and two chunks and one byte.
  for (std::size_t size : {kSha256FileChunkBytes, 2 * kSha256FileChunkBytes + 1}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 % 251);
    ASSERT_TRUE(writeFileAtomically(tmp / "model.bin", content));
    EXPECT_EQ(sha256HexOfFile(tmp / "model.bin").value(), sha256Hex(content)) << size;
  }
  EXPECT_EQ(sha256HexOfFile(tmp / "absent").error().code, std::errc::no_such_file_or_directory);
}

TEST(Sha256, CancellationIsSeenBeforeTheFirstReadAndAtEachChunk) {
  TempFolder tmp;
  ASSERT_TRUE(writeFileAtomically(tmp / "model.bin", std::string(3 * kSha256FileChunkBytes, 'x')));
  struct Case {
    int cancelAtCheck;  // 1: before reading; 2: after the first chunk
    int expectedChecks;
  };
  for (auto c : {Case{1, 1}, Case{2, 2}}) {
    int checks = 0;
    auto r = sha256HexOfFile(tmp / "model.bin", [&] { return ++checks >= c.cancelAtCheck; });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().isCancelled());
    EXPECT_EQ(checks, c.expectedChecks);
  }
  int checks = 0;
  EXPECT_TRUE(sha256HexOfFile(tmp / "model.bin", [&] { return ++checks > 100; }));
  EXPECT_EQ(checks, 4);  // before, and after each of three chunks
}

}  // namespace
}  // namespace kiv
