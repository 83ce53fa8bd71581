#include "KivVeskVoice/Speech/NativeASRArtifact.h"
#include "KivVeskVoice/Speech/NativeASREngine.h"

#include "common/PrivateFiles.h"
#include "common/Sha256.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using kiv::testing::TempFolder;

constexpr std::string_view kHost = "models.example.test";
const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";

NativeASRArtifact::File file(std::string path, std::string content = "model bytes") {
  return {path, "https://" + std::string(kHost) + "/owner/repo/resolve/" + kRevision + "/" + path,
          static_cast<std::int64_t>(content.size()), sha256Hex(content)};
}

NativeASRArtifact artifact() { return {"parakeet", kRevision, {file("encoder.bin"), file("vocab/tokens.txt")}}; }

// ---- the engine ----

TEST(NativeASREngineTest, RawValuesTitlesAndOrder) {
  EXPECT_EQ(NativeASREngines::allCases[0], NativeASREngine::standard);
  EXPECT_EQ(rawValue(NativeASREngine::parakeet), "parakeet");
  EXPECT_EQ(nativeASREngineFromRaw("standard"), NativeASREngine::standard);
  EXPECT_EQ(nativeASREngineFromRaw("Parakeet"), std::nullopt);
  EXPECT_EQ(title(NativeASREngine::standard), "Whisper / Apple");
  EXPECT_EQ(title(NativeASREngine::parakeet), "Parakeet Japanese \u00B7 Experimental");
  // The standard engine's name is looked up too, so that a desktop without Apple's recognizer
  // (the Linux table) names only what it uses.
  VoiceL10n::setTable({{"Experimental", "Experimentell"}, {"Whisper / Apple", "Whisper"}});
  EXPECT_EQ(title(NativeASREngine::parakeet), "Parakeet Japanese \u00B7 Experimentell");
  EXPECT_EQ(title(NativeASREngine::standard), "Whisper");
  VoiceL10n::setTable({});
}

TEST(NativeASREngineTest, RestoringTheSelection) {
  struct Case {
    std::optional<std::string> stored;
    NativeASREngine restored;
    std::optional<std::string> storedAfter;
    int writes;
  };
  const Case cases[] = {
      {std::nullopt, NativeASREngine::standard, std::nullopt, 0},  // nothing stored: nothing written
      {"parakeet", NativeASREngine::parakeet, "parakeet", 0},
      {"standard", NativeASREngine::standard, "standard", 0},
      {"Parakeet", NativeASREngine::standard, "standard", 1},  // repaired
      {"", NativeASREngine::standard, "standard", 1},
  };
  for (const auto& c : cases) {
    InMemoryPreferencesStore defaults;
    if (c.stored) defaults.set(NativeASREngines::selectionKey, *c.stored);
    int writes = 0;
    auto connection = defaults.changed.connect([&](const std::string&) { ++writes; });
    EXPECT_EQ(NativeASREngines::restoreSelection(defaults), c.restored);
    EXPECT_EQ(defaults.stringValue(NativeASREngines::selectionKey), c.storedAfter);
    EXPECT_EQ(writes, c.writes);
  }
}

// ---- the catalog ----

TEST(NativeASRArtifactTest, DecodesACompleteCatalog) {
  const auto catalog = NativeASRArtifact::decodeCatalog(R"([
    {"id": "parakeet", "revision": "abc", "extra": true,
     "files": [{"path": "a/b.bin", "url": "https://h/x", "bytes": 12, "sha256": "ff", "note": 1}]},
    {"id": "other", "revision": "", "files": []}])");
  ASSERT_EQ(catalog.size(), 2u);
  EXPECT_EQ(catalog[0], (NativeASRArtifact{"parakeet", "abc", {{"a/b.bin", "https://h/x", 12, "ff"}}}));
  EXPECT_EQ(catalog[0].directoryName(), "parakeet-abc");
  EXPECT_TRUE(catalog[1].files.empty());
}

TEST(NativeASRArtifactTest, AnyEntryThatFailsToDecodeEmptiesTheCatalog) {
  const std::string good = R"({"id":"parakeet","revision":"r","files":[{"path":"p","url":"https://h/p","bytes":1,"sha256":"s"}]})";
  const std::string broken[] = {
      R"({"id":"parakeet","revision":"r","files":[{"path":"p","url":"https://h/p","bytes":1}]})",  // no sha256
      R"({"id":"parakeet","files":[]})",                                                           // no revision
      R"({"id":"parakeet","revision":"r"})",                                                       // no files
      R"({"id":1,"revision":"r","files":[]})",
      R"({"id":"parakeet","revision":"r","files":{}})",
      R"({"id":"parakeet","revision":"r","files":[{"path":"p","url":"https://h/p","bytes":"1","sha256":"s"}]})",
      R"({"id":"parakeet","revision":"r","files":[{"path":"p","url":"https://h/p","bytes":1.5,"sha256":"s"}]})",
      R"({"id":"parakeet","revision":"r","files":[{"path":"p","url":"not a url","bytes":1,"sha256":"s"}]})",
      R"({"id":"parakeet","revision":"r","files":[{"path":"p","url":"relative/p","bytes":1,"sha256":"s"}]})",
      R"({"id":"parakeet","revision":"r","files":[{"path":"p","url":"https://h/p","bytes":9223372036854775808,"sha256":"s"}]})",
      R"("just text")",
  };
  EXPECT_EQ(NativeASRArtifact::decodeCatalog("[" + good + "]").size(), 1u);
  for (const auto& entry : broken) {
    EXPECT_TRUE(NativeASRArtifact::decodeCatalog("[" + good + "," + entry + "]").empty()) << entry;
  }
  EXPECT_TRUE(NativeASRArtifact::decodeCatalog("[" + good).empty());
  EXPECT_TRUE(NativeASRArtifact::decodeCatalog(R"({"id":"parakeet"})").empty());
}

TEST(NativeASRArtifactTest, LoadsTheResourceAndTheShippedEntryIsRefused) {
  TempFolder folder;
  EXPECT_TRUE(NativeASRArtifact::loadCatalog(folder.path()).empty());  // missing
  const fs::path shipped = fs::path(KIV_TEST_SOURCE_DIR) / "../Resources";
  const auto catalog = NativeASRArtifact::loadCatalog(shipped);
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_EQ(catalog[0].id, "parakeet");
  // Its pins are not set: nothing may be fetched on its behalf.
  EXPECT_EQ(catalog[0].validate(kHost), std::unexpected(NativeASRError::invalidModel));
}

TEST(NativeASRArtifactTest, TotalBytesIsACheckedSum) {
  auto a = artifact();
  EXPECT_EQ(NativeASRArtifact::totalBytes(a.files), 22);
  a.files[0].bytes = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(NativeASRArtifact::totalBytes(a.files), std::nullopt);
  EXPECT_EQ(NativeASRArtifact::totalBytes({}), 0);
}

// ---- validate() ----

// Each row changes one thing of a valid artifact, in the order the rules are checked.
TEST(NativeASRArtifactTest, ValidateChecksEachRule) {
  ASSERT_TRUE(artifact().validate(kHost));
  const std::string fullWidth = "\uFF10\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18\uFF19\uFF21\uFF22\uFF23\uFF24"
                                "\uFF25\uFF26\uFF41\uFF42\uFF43\uFF44\uFF45\uFF46";
  struct Case {
    const char* name;
    std::function<void(NativeASRArtifact&)> change;
    bool valid;
  };
  const auto url = [](NativeASRArtifact& a, std::string u) { a.files[0].url = std::move(u); };
  const std::string base = "https://" + std::string(kHost) + "/owner/repo/resolve/";
  const Case cases[] = {
      {"id standard", [](auto& a) { a.id = "standard"; }, false},
      {"id upper case", [](auto& a) { a.id = "Parakeet"; }, false},
      {"revision 39", [](auto& a) { a.revision.pop_back(); }, false},
      {"revision 41", [](auto& a) { a.revision += "0"; }, false},
      {"revision with g", [](auto& a) { a.revision[5] = 'g'; }, false},
      {"revision upper case", [](auto& a) {
         std::string upper = a.revision;
         std::ranges::transform(upper, upper.begin(), ::toupper);
         for (auto& f : a.files) f.url.replace(f.url.find(a.revision), a.revision.size(), upper);
         a.revision = upper;
       }, true},
      {"revision full width", [&](auto& a) { a.revision = fullWidth + std::string(18, 'a'); }, false},
      {"revision combining mark", [](auto& a) { a.revision = std::string(39, 'a') + "a\u0301"; }, false},
      {"no files", [](auto& a) { a.files.clear(); }, false},
      {"same path twice", [](auto& a) { a.files[1] = a.files[0]; }, false},
      {"empty path", [](auto& a) { a.files[0].path = ""; }, false},
      {"leading slash", [](auto& a) { a.files[0].path = "/encoder.bin"; }, false},
      {"trailing slash", [](auto& a) { a.files[0].path = "dir/"; }, false},
      {"double slash", [](auto& a) { a.files[0].path = "a//b"; }, false},
      {"dot", [](auto& a) { a.files[0].path = "./encoder.bin"; }, false},
      {"dot dot", [](auto& a) { a.files[0].path = "a/../b"; }, false},
      {"backslash", [](auto& a) { a.files[0].path = "a\\b"; }, false},
      {"three components", [&](auto& a) { a.files[0] = file("a/b/c.bin"); }, true},
      {"scheme http", [&](auto& a) { url(a, "http" + a.files[0].url.substr(5)); }, false},
      {"scheme upper case", [&](auto& a) { url(a, "HTTPS" + a.files[0].url.substr(5)); }, false},
      {"other host", [&](auto& a) { url(a, "https://other.test/o/r/resolve/" + kRevision + "/encoder.bin"); }, false},
      {"host upper case", [&](auto& a) { url(a, "https://MODELS.example.test/o/r/resolve/" + kRevision + "/encoder.bin"); }, false},
      {"user", [&](auto& a) { url(a, "https://u@" + std::string(kHost) + "/o/resolve/" + kRevision + "/encoder.bin"); }, false},
      {"password", [&](auto& a) { url(a, "https://u:p@" + std::string(kHost) + "/o/resolve/" + kRevision + "/encoder.bin"); }, false},
      {"no resolve", [&](auto& a) { url(a, "https://" + std::string(kHost) + "/o/blob/" + kRevision + "/encoder.bin"); }, false},
      {"other revision", [&](auto& a) { url(a, base + std::string(40, '0') + "/encoder.bin"); }, false},
      {"percent-encoded path", [&](auto& a) { url(a, base + kRevision + "/%65ncoder%2Ebin"); }, true},
      {"percent-encoded resolve", [&](auto& a) { url(a, "https://" + std::string(kHost) + "/o/%72esolve/" + kRevision + "/encoder.bin"); }, true},
      {"path not at the end", [&](auto& a) { url(a, base + kRevision + "/encoder.bin/x"); }, false},
      {"path only a suffix", [&](auto& a) { url(a, base + kRevision + "/big-encoder.bin"); }, false},
      {"zero bytes", [](auto& a) { a.files[0].bytes = 0; }, false},
      {"negative bytes", [](auto& a) { a.files[0].bytes = -1; }, false},
      {"digest 63", [](auto& a) { a.files[0].sha256.pop_back(); }, false},
      {"digest 65", [](auto& a) { a.files[0].sha256 += "0"; }, false},
      {"digest not hex", [](auto& a) { a.files[0].sha256[0] = 'z'; }, false},
      {"digest upper case", [](auto& a) { std::ranges::transform(a.files[0].sha256, a.files[0].sha256.begin(), ::toupper); }, true},
      {"second file broken", [](auto& a) { a.files[1].bytes = 0; }, false},
  };
  for (const auto& c : cases) {
    auto a = artifact();
    c.change(a);
    const auto result = a.validate(kHost);
    EXPECT_EQ(result.has_value(), c.valid) << c.name;
    if (!result) {
      EXPECT_EQ(result.error(), NativeASRError::invalidModel) << c.name;
    }
  }
  EXPECT_FALSE(artifact().validate(""));  // no trusted host: nothing passes
  EXPECT_FALSE(artifact().validate("example.test"));
}

TEST(NativeASRArtifactTest, FullWidthHexDigitsCount) {
  auto a = artifact();
  // 40 characters, each a full-width digit or letter.
  std::string revision;
  for (int i = 0; i < 40; ++i) revision += (i % 2) ? "\uFF41" : "\uFF19";
  a.revision = revision;
  for (auto& f : a.files) f.url = "https://" + std::string(kHost) + "/o/resolve/" + revision + "/" + f.path;
  EXPECT_TRUE(a.validate(kHost));
  a.revision.replace(0, 3, "\uFF47");  // full-width g
  EXPECT_FALSE(a.validate(kHost));
}

// ---- verify() ----

class NativeASRVerifyTest : public ::testing::Test {
 protected:
  void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::expected<void, NativeASRVerificationFailure> verify(const NativeASRArtifact::File& f) {
    return NativeASRArtifact::verify(f, model);
  }
  static bool isInvalid(const std::expected<void, NativeASRVerificationFailure>& r) {
    return !r && r.error() == NativeASRVerificationFailure(NativeASRError::invalidModel);
  }

  TempFolder folder;
  fs::path model = folder / "parakeet-rev";
};

TEST_F(NativeASRVerifyTest, ARegularFileWithThePinnedSizeAndDigestPasses) {
  const auto f = file("a/b/c.bin", "content");
  write(model / "a/b/c.bin", "content");
  EXPECT_TRUE(verify(f));
  auto upper = f;
  std::ranges::transform(upper.sha256, upper.sha256.begin(), ::toupper);
  EXPECT_TRUE(isInvalid(verify(upper)));  // compared exactly
  auto other = f;
  other.sha256 = sha256Hex("contenT");
  EXPECT_TRUE(isInvalid(verify(other)));
}

TEST_F(NativeASRVerifyTest, SizeAndTypeAreChecked) {
  const auto f = file("a/c.bin", "content");
  write(model / "a/c.bin", "conten");  // one byte short
  EXPECT_TRUE(isInvalid(verify(f)));
  write(model / "a/c.bin", "content!");
  EXPECT_TRUE(isInvalid(verify(f)));
  fs::remove(model / "a/c.bin");
  fs::create_directory(model / "a/c.bin");
  EXPECT_TRUE(isInvalid(verify(f)));
  fs::remove(model / "a/c.bin");
  auto missing = verify(f);  // a file-system error passes through unchanged
  ASSERT_FALSE(missing);
  ASSERT_TRUE(std::holds_alternative<FileError>(missing.error()));
  EXPECT_EQ(std::get<FileError>(missing.error()).code, std::errc::no_such_file_or_directory);
}

TEST_F(NativeASRVerifyTest, ALinkAtAnyStepIsRefused) {
  const auto f = file("a/b/c.bin", "content");
  write(folder / "real/a/b/c.bin", "content");
  struct Case {
    const char* name;
    fs::path link;    // replaced by a link...
    fs::path target;  // ...to this
  };
  const Case cases[] = {
      {"model directory", model, folder / "real"},
      {"first directory", model / "a", folder / "real/a"},
      {"second directory", model / "a/b", folder / "real/a/b"},
      {"the file", model / "a/b/c.bin", folder / "real/a/b/c.bin"},
  };
  for (const auto& c : cases) {
    fs::remove_all(model);
    write(model / "a/b/c.bin", "content");
    ASSERT_TRUE(verify(f)) << c.name;
    fs::remove_all(c.link);
    fs::create_directory_symlink(c.target, c.link);  // a link to a file works the same
    EXPECT_TRUE(isInvalid(verify(f))) << c.name;
  }
}

TEST_F(NativeASRVerifyTest, HashesInFourMiBChunksAndStopsWhenCancelled) {
  struct Case {
    std::size_t size;
    int checks;  // one before every read: the last read finds nothing
  };
  const Case cases[] = {{kSha256FileChunkBytes, 2}, {kSha256FileChunkBytes + 1, 3}, {1, 2}};
  for (const auto& c : cases) {
    const std::string content(c.size, 'x');
    write(model / "m.bin", content);
    auto f = file("m.bin", content);
    int checks = 0;
    EXPECT_TRUE(NativeASRArtifact::verify(f, model, [&] { return ++checks, false; })) << c.size;
    EXPECT_EQ(checks, c.checks) << c.size;
    // Cancelled after the first chunk: no second read.
    checks = 0;
    auto cancelled = NativeASRArtifact::verify(f, model, [&] { return ++checks > 1; });
    ASSERT_FALSE(cancelled);
    ASSERT_TRUE(std::holds_alternative<FileError>(cancelled.error()));
    EXPECT_TRUE(std::get<FileError>(cancelled.error()).isCancelled());
    EXPECT_EQ(checks, 2);
  }
}

}  // namespace
}  // namespace kiv
