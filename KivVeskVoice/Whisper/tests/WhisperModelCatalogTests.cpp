#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"

#include "KivVeskVoice/ModelFiles/tests/ShippedModelPins.h"
#include "common/PrivateFiles.h"
#include "common/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using kiv::testing::TempFolder;

const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";
const std::string kDigest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const WhisperModelSource kSource{"models.example", "kivtest"};

std::string resolveURL(const std::string& revision, const std::string& fileName) {
  return "https://models.example/kivtest/whisper.cpp/resolve/" + revision + "/" + fileName;
}

WhisperModelDescriptor validDescriptor() {
  return WhisperModelCatalog::descriptor(WhisperModelID::fast, kSource, "source.example", {kRevision, 1, kDigest});
}

TEST(WhisperModelID, RawValuesMatchExactlyAndInOrder) {
  std::vector<std::string> raw;
  for (auto id : WhisperModelIDs::allCases) raw.emplace_back(rawValue(id));
  EXPECT_EQ(raw, (std::vector<std::string>{"base-q5-1-multilingual", "small-q5-1-multilingual",
                                           "large-v3-turbo-q5-0-multilingual"}));
  for (auto id : WhisperModelIDs::allCases) EXPECT_EQ(whisperModelIDFromRaw(rawValue(id)), id);
  for (const char* other : {"Base-q5-1-multilingual", "SMALL-Q5-1-MULTILINGUAL", "fast", "recommended",
                            "small-q5-1-multilingual ", ""})
    EXPECT_EQ(whisperModelIDFromRaw(other), std::nullopt) << other;
}

// One row per rule of isValidPinnedArtifact and the boundaries around it. Each row changes one
// thing of a valid descriptor; where a changed name or revision is also part of the URL, the
// URL is rebuilt with it, so that only the rule under test can refuse the row.
TEST(WhisperModelDescriptor, PinnedArtifactRules) {
  struct Case {
    const char* what;
    std::function<void(WhisperModelDescriptor&)> change;
    bool valid;
  };
  auto name = [](std::string fileName) {
    return [fileName](WhisperModelDescriptor& d) {
      d.fileName = fileName;
      d.downloadURL = resolveURL(d.revision, fileName);
    };
  };
  auto revision = [](std::string r) {
    return [r](WhisperModelDescriptor& d) {
      d.revision = r;
      d.downloadURL = resolveURL(r, d.fileName);
    };
  };
  auto digest = [](std::string s) { return [s](WhisperModelDescriptor& d) { d.sha256 = s; }; };
  auto url = [](std::string u) { return [u](WhisperModelDescriptor& d) { d.downloadURL = u; }; };
  const std::string path = "/kivtest/whisper.cpp/resolve/" + kRevision + "/ggml-base-q5_1.bin";
  const Case cases[] = {
      {"valid as built", [](WhisperModelDescriptor&) {}, true},
      // 1: size
      {"size 1", [](WhisperModelDescriptor& d) { d.expectedByteCount = 1; }, true},
      {"size 0", [](WhisperModelDescriptor& d) { d.expectedByteCount = 0; }, false},
      {"size -1", [](WhisperModelDescriptor& d) { d.expectedByteCount = -1; }, false},
      // 2: one path component
      {"empty name", name(""), false},
      {"directory in front", name("models/ggml-base-q5_1.bin"), false},
      {"trailing slash", name("ggml-base-q5_1.bin/"), false},
      {"parent", name(".."), false},
      // 3: no leading dot
      {"hidden name", name(".ggml-base-q5_1.bin"), false},
      // 4: revision
      {"revision 39", revision(kRevision.substr(0, 39)), false},
      {"revision 41", revision(kRevision + "0"), false},
      {"revision uppercase", revision("0123456789ABCDEF0123456789abcdef01234567"), false},
      {"revision not hex", revision("g123456789abcdef0123456789abcdef01234567"), false},
      // 5: digest
      {"digest 63", digest(kDigest.substr(0, 63)), false},
      {"digest 65", digest(kDigest + "0"), false},
      {"digest uppercase", digest("00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff"), false},
      // 6: parses
      {"not a URL", url("models.example" + path), false},
      {"space", url("https://models.example/kivtest/whisper.cpp/resolve/ x"), false},
      // 7: scheme
      {"http", url("http://models.example" + path), false},
      {"upper-case scheme", url("HTTPS://models.example" + path), false},
      {"ftp", url("ftp://models.example" + path), false},
      // 8: host
      {"other host", url("https://mirror.example" + path), false},
      {"host in other case", url("https://Models.Example" + path), false},
      {"host with trailing dot", url("https://models.example." + path), false},
      {"host as a subdomain", url("https://models.example.evil.example" + path), false},
      // 9: nothing else, even empty
      {"explicit default port", url("https://models.example:443" + path), false},
      {"empty port", url("https://models.example:" + path), false},
      {"user", url("https://u@models.example" + path), false},
      {"empty user", url("https://@models.example" + path), false},
      {"password", url("https://u:p@models.example" + path), false},
      {"query", url("https://models.example" + path + "?download=true"), false},
      {"empty query", url("https://models.example" + path + "?"), false},
      {"fragment", url("https://models.example" + path + "#x"), false},
      {"empty fragment", url("https://models.example" + path + "#"), false},
      // 10: the exact path
      {"other revision in path",
       url("https://models.example/kivtest/whisper.cpp/resolve/" + std::string(40, 'a') + "/ggml-base-q5_1.bin"), false},
      {"other file in path", url("https://models.example/kivtest/whisper.cpp/resolve/" + kRevision + "/ggml-small-q5_1.bin"),
       false},
      {"blob page", url("https://models.example/kivtest/whisper.cpp/blob/" + kRevision + "/ggml-base-q5_1.bin"), false},
      {"other owner", url("https://models.example/other/whisper.cpp/resolve/" + kRevision + "/ggml-base-q5_1.bin"), false},
      {"encoded letter", url("https://models.example/kivtest/whisper.cpp/resolve/" + kRevision + "/ggml-base-q5_1.bi%6E"),
       false},
      {"dot segment", url("https://models.example/kivtest/x/../whisper.cpp/resolve/" + kRevision + "/ggml-base-q5_1.bin"),
       false},
      {"double slash", url("https://models.example//kivtest/whisper.cpp/resolve/" + kRevision + "/ggml-base-q5_1.bin"),
       false},
  };
  for (const auto& c : cases) {
    auto d = validDescriptor();
    c.change(d);
    EXPECT_EQ(d.isValidPinnedArtifact(kSource), c.valid) << c.what << ": " << d.downloadURL;
  }
  // Nothing is trusted without a configured source.
  EXPECT_FALSE(validDescriptor().isValidPinnedArtifact(std::nullopt));
  EXPECT_FALSE(validDescriptor().isValidPinnedArtifact(WhisperModelSource{"models.example", ""}));
}

TEST(WhisperModelCatalog, PinsFromTheResourceMakeThreeValidEntries) {
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  const std::string json = R"({"host": "models.example", "owner": "kivtest", "licenseHost": "source.example",
    "models": {
      "base-q5-1-multilingual": {"revision": ")" + kRevision + R"(", "byteCount": 59707625, "sha256": ")" + kDigest + R"("},
      "small-q5-1-multilingual": {"revision": ")" + kRevision + R"(", "byteCount": 190085487, "sha256": ")" + kDigest + R"("},
      "large-v3-turbo-q5-0-multilingual": {"revision": ")" + other + R"(", "byteCount": 574041195, "sha256": ")" + kDigest + R"("}
    }})";
  auto catalog = WhisperModelCatalog::fromJSON(json);
  ASSERT_EQ(catalog.source(), kSource);
  ASSERT_EQ(catalog.all().size(), 3u);
  for (const auto& d : catalog.all()) EXPECT_TRUE(catalog.isValidPinnedArtifact(d)) << d.fileName;

  const auto& fast = catalog.fast();
  EXPECT_EQ(fast.id, WhisperModelID::fast);
  EXPECT_EQ(fast.displayKey, "Fast \u00B7 Whisper Base Q5");
  EXPECT_EQ(fast.fileName, "ggml-base-q5_1.bin");
  EXPECT_EQ(fast.expectedByteCount, 59707625);
  EXPECT_EQ(fast.downloadURL, resolveURL(kRevision, "ggml-base-q5_1.bin"));
  EXPECT_EQ(fast.sourceURL, "https://models.example/kivtest/whisper.cpp/blob/" + kRevision + "/ggml-base-q5_1.bin");
  EXPECT_EQ(fast.licenseURL, "https://source.example/openai/whisper/blob/main/LICENSE");
  EXPECT_EQ(catalog.recommended().displayKey, "Recommended \u00B7 Whisper Small Q5");
  EXPECT_EQ(catalog.recommended().fileName, "ggml-small-q5_1.bin");
  EXPECT_EQ(catalog.highAccuracy().displayKey, "High Accuracy \u00B7 Whisper Large v3 Turbo Q5");
  EXPECT_EQ(catalog.highAccuracy().fileName, "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(catalog.highAccuracy().revision, other);
  std::vector<bool> recommended;
  for (const auto& d : catalog.all()) recommended.push_back(d.isRecommended);
  EXPECT_EQ(recommended, (std::vector<bool>{false, true, false}));
}

// What keeps a catalog resource from shipping: a descriptor that the manager would refuse, a
// source that is not the hosting service's whisper.cpp repository, pages of another shape, or
// fast and recommended pinned to different revisions. Empty for a good resource.
std::vector<std::string> shippedCatalogProblems(std::string_view text) {
  using testing::isExactHTTPSURL;
  using testing::kModelHostingService;
  std::vector<std::string> problems;
  const auto catalog = WhisperModelCatalog::fromJSON(text);
  if (catalog.source() != WhisperModelSource{kModelHostingService, "ggerganov"}) problems.emplace_back("source");
  for (const auto& d : catalog.all()) {
    const std::string id(rawValue(d.id));
    if (!catalog.isValidPinnedArtifact(d)) problems.push_back(id + ": refused by the manager");
    if (!isExactHTTPSURL(d.downloadURL, kModelHostingService,
                         "/ggerganov/whisper.cpp/resolve/" + d.revision + "/" + d.fileName))
      problems.push_back(id + ": download address");
    if (!isExactHTTPSURL(d.sourceURL, kModelHostingService, "/ggerganov/whisper.cpp/blob/" + d.revision + "/" + d.fileName))
      problems.push_back(id + ": source page");
    if (!isExactHTTPSURL(d.licenseURL, "github.com", "/openai/whisper/blob/main/LICENSE"))
      problems.push_back(id + ": licence page");
  }
  if (catalog.fast().revision != catalog.recommended().revision) problems.emplace_back("fast and recommended revisions");
  return problems;
}

TEST(WhisperModelCatalog, TheShippedResourcePinsThreeFilesTheManagerAccepts) {
  const std::string shipped = testing::shippedResourceText(WhisperModelCatalog::kResourceName);
  EXPECT_EQ(shippedCatalogProblems(shipped), std::vector<std::string>{});
  // The application reads it through load(), from the same folder.
  const auto catalog = WhisperModelCatalog::load(testing::shippedResources());
  for (const auto& d : catalog.all()) EXPECT_TRUE(catalog.isValidPinnedArtifact(d)) << d.fileName;
  // A digest or size copied onto the wrong model would make that model fail every check.
  std::set<std::string> digests;
  std::set<std::int64_t> sizes;
  for (const auto& d : catalog.all()) {
    digests.insert(d.sha256);
    sizes.insert(d.expectedByteCount);
  }
  EXPECT_EQ(digests.size(), 3u);
  EXPECT_EQ(sizes.size(), 3u);
  EXPECT_NE(catalog.recommended().sha256, catalog.highAccuracy().sha256);
}

// The check above is only worth something if it notices small slips in the resource.
TEST(WhisperModelCatalog, SmallSlipsInTheShippedResourceAreCaught) {
  using testing::replacedOnce;
  const std::string shipped = testing::shippedResourceText(WhisperModelCatalog::kResourceName);
  const auto catalog = WhisperModelCatalog::fromJSON(shipped);
  const std::string digest = catalog.recommended().sha256;
  const std::string revision = catalog.fast().revision;  // the first one in the text
  const struct {
    const char* what;
    std::string text;
  } variants[] = {
      {"digest one short", replacedOnce(shipped, digest, digest.substr(1))},
      {"digest one long", replacedOnce(shipped, digest, digest + "0")},
      {"upper-case digest", replacedOnce(shipped, digest, testing::upperCased(digest))},
      {"upper-case revision", replacedOnce(shipped, revision, testing::upperCased(revision))},
      {"revision one short", replacedOnce(shipped, revision, revision.substr(1))},
      {"fast on another revision", replacedOnce(shipped, revision, kRevision)},
      {"host typo", replacedOnce(shipped, "\"huggingface.co\"", "\"hugingface.co\"")},
      {"host with a port", replacedOnce(shipped, "\"huggingface.co\"", "\"huggingface.co:443\"")},
      {"owner typo", replacedOnce(shipped, "\"ggerganov\"", "\"ggerganow\"")},
      {"licence host typo", replacedOnce(shipped, "\"github.com\"", "\"githb.com\"")},
      {"size zero", replacedOnce(shipped, std::to_string(catalog.fast().expectedByteCount), "0")},
      {"size as text", replacedOnce(shipped, std::to_string(catalog.fast().expectedByteCount),
                                    "\"" + std::to_string(catalog.fast().expectedByteCount) + "\"")},
      {"model id typo", replacedOnce(shipped, "\"large-v3-turbo-q5-0-multilingual\"", "\"large-v3-turbo-q5_0-multilingual\"")},
      {"damaged", shipped.substr(0, shipped.size() / 2)},
  };
  for (const auto& v : variants) EXPECT_NE(shippedCatalogProblems(v.text), std::vector<std::string>{}) << v.what;
}

TEST(WhisperModelCatalog, AnUnsetOrUnreadableResourceTrustsNothing) {
  TempFolder folder;
  const std::string complete = R"({"host": "models.example", "owner": "kivtest",
    "models": {"base-q5-1-multilingual": {"revision": ")" + kRevision + R"(", "byteCount": 1, "sha256": ")" + kDigest + R"("}}})";
  struct Case {
    const char* what;
    std::optional<std::string> resource;
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"damaged", std::string("{\"host\": ")},
      {"not an object", std::string("[]")},
      {"no owner", R"({"host": "models.example", "owner": null})"},
      {"host of the wrong type", R"({"host": 7, "owner": "kivtest"})"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    std::filesystem::remove(folder / "WhisperModelCatalog.json", ec);
    if (c.resource) {
      ASSERT_TRUE(writeFileAtomically(folder / "WhisperModelCatalog.json", *c.resource));
    }
    auto catalog = WhisperModelCatalog::load(folder.path());
    EXPECT_EQ(catalog.source(), std::nullopt) << c.what;
    ASSERT_EQ(catalog.all().size(), 3u) << c.what;
    for (const auto& d : catalog.all()) EXPECT_FALSE(catalog.isValidPinnedArtifact(d)) << c.what;
  }
  // A model without its pins is refused while the others stay valid.
  ASSERT_TRUE(writeFileAtomically(folder / "WhisperModelCatalog.json", complete));
  auto partial = WhisperModelCatalog::load(folder.path());
  EXPECT_TRUE(partial.isValidPinnedArtifact(partial.fast()));
  EXPECT_FALSE(partial.isValidPinnedArtifact(partial.recommended()));
}

}  // namespace
}  // namespace kiv
