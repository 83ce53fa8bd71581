#include "KivVeskVoice/LocalModel/Gemma4ModelDescriptor.h"

#include "KivVeskVoice/LocalModel/GemmaModelManager.h"
#include "KivVeskVoice/LocalModel/GemmaModelManagerError.h"
#include "KivVeskVoice/LocalModel/GemmaPrewarmPolicy.h"
#include "KivVeskVoice/ModelFiles/tests/ShippedModelPins.h"
#include "common/ManualExecutor.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/SimulatedDownloadSession.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

const std::string kRevision = "0123456789abcdef0123456789abcdef01234567";
const std::string kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string pinJSON(const std::string& host, const std::string& revision, const std::string& byteCount,
                    const std::string& sha256, const std::string& license = "\"https://ai.example/terms\"") {
  return "{\"host\":" + host + ",\"revision\":" + revision + ",\"byteCount\":" + byteCount + ",\"sha256\":" + sha256 +
         ",\"licenseURL\":" + license + "}";
}

TEST(Gemma4ModelDescriptorTest, WithoutAPinTheDescriptorHasOnlyItsNames) {
  EXPECT_EQ(Gemma4ModelPin::load("/nonexistent"), std::nullopt);
  const auto d = Gemma4ModelDescriptor::kivVoiceDefault(std::nullopt);
  EXPECT_EQ(d.displayName, "Gemma 4 E2B");
  EXPECT_EQ(d.fileName, "gemma-4-E2B_q4_0-it.gguf");
  EXPECT_EQ(d.downloadURL, "");
  EXPECT_EQ(d.expectedByteCount, 0);
  EXPECT_FALSE(d.isPinned());
}

// What keeps a descriptor resource from shipping: a pin the loader refuses, another host,
// addresses of another shape, a licence page that was dropped, or a descriptor the manager
// would not download from. Empty for a good resource.
std::vector<std::string> shippedDescriptorProblems(std::string_view text) {
  using testing::isExactHTTPSURL;
  using testing::kModelHostingService;
  const auto pin = Gemma4ModelPin::fromJSON(text);
  if (!pin) return {"refused by the loader"};
  std::vector<std::string> problems;
  if (pin->host != kModelHostingService) problems.emplace_back("host");
  const auto d = Gemma4ModelDescriptor::kivVoiceDefault(pin);
  const std::string page(Gemma4ModelDescriptor::kRepositoryPath);
  if (!d.isPinned()) problems.emplace_back("not pinned");
  if (!isExactHTTPSURL(d.downloadURL, kModelHostingService, page + "/resolve/" + pin->revision + "/" + d.fileName))
    problems.emplace_back("download address");
  if (!isExactHTTPSURL(d.sourceURL, kModelHostingService, page)) problems.emplace_back("source page");
  // The model's card on the hosting service states its licence.
  if (!isExactHTTPSURL(d.licenseURL, kModelHostingService, page)) problems.emplace_back("licence page");

  // The manager's own rule: a download starts (into a scripted session: nothing leaves the
  // machine) for the pinned size.
  ManualExecutor main;
  testing::TempFolder folder;
  SimulatedDownloadSession* session = nullptr;
  GemmaModelManager manager(
      main, d,
      {.trustedHost = pin->host,
       .modelsDirectory = folder / "Gemma4E2B",
       .freeSpace = [](const std::filesystem::path&) { return std::optional<std::int64_t>(); },
       .makeDownloadSession = [&](Executor& e, DownloadDelegate& delegate, DownloadConfiguration) {
         auto made = std::make_unique<SimulatedDownloadSession>(e, delegate, folder.path());
         session = made.get();
         return made;
       }});
  manager.download();
  if (manager.state() != GemmaModelState(GemmaModelState::Downloading{0, d.expectedByteCount}) || !session ||
      session->tasks().size() != 1 || session->tasks()[0]->originalURL() != d.downloadURL)
    problems.emplace_back("refused by the manager");
  manager.cancelDownload();
  main.runUntilIdle();
  return problems;
}

TEST(Gemma4ModelDescriptorTest, TheShippedResourcePinsAFileTheManagerDownloads) {
  EXPECT_EQ(shippedDescriptorProblems(testing::shippedResourceText(Gemma4ModelPin::kResourceName)),
            std::vector<std::string>{});
  // The application reads it through load(), from the same folder.
  EXPECT_NE(Gemma4ModelPin::load(testing::shippedResources()), std::nullopt);
}

// The check above is only worth something if it notices small slips in the resource.
TEST(Gemma4ModelDescriptorTest, SmallSlipsInTheShippedResourceAreCaught) {
  using testing::replacedOnce;
  const std::string shipped = testing::shippedResourceText(Gemma4ModelPin::kResourceName);
  const auto pin = Gemma4ModelPin::fromJSON(shipped);
  ASSERT_TRUE(pin);
  const std::string size = std::to_string(pin->byteCount);
  const struct {
    const char* what;
    std::string text;
  } variants[] = {
      {"digest one short", replacedOnce(shipped, pin->sha256, pin->sha256.substr(1))},
      {"digest one long", replacedOnce(shipped, pin->sha256, pin->sha256 + "0")},
      {"upper-case digest", replacedOnce(shipped, pin->sha256, testing::upperCased(pin->sha256))},
      {"upper-case revision", replacedOnce(shipped, pin->revision, testing::upperCased(pin->revision))},
      {"revision one long", replacedOnce(shipped, pin->revision, pin->revision + "a")},
      {"host typo", replacedOnce(shipped, "\"huggingface.co\"", "\"huggingfaces.co\"")},
      {"licence host typo", replacedOnce(shipped, "https://huggingface.co/google", "https://hugingface.co/google")},
      {"licence page over http", replacedOnce(shipped, "https://huggingface.co/google", "http://huggingface.co/google")},
      {"size zero", replacedOnce(shipped, size, "0")},
      {"size as text", replacedOnce(shipped, size, "\"" + size + "\"")},
      {"damaged", shipped.substr(0, shipped.size() / 2)},
  };
  for (const auto& v : variants) EXPECT_NE(shippedDescriptorProblems(v.text), std::vector<std::string>{}) << v.what;
}

TEST(Gemma4ModelDescriptorTest, ACompletePinBuildsTheDescriptor) {
  const auto pin = Gemma4ModelPin::fromJSON(pinJSON("\"models.example\"", "\"" + kRevision + "\"", "3350000000",
                                                    "\"" + kDigest + "\""));
  ASSERT_TRUE(pin);
  const auto d = Gemma4ModelDescriptor::kivVoiceDefault(pin);
  EXPECT_EQ(d.downloadURL, "https://models.example/google/gemma-4-E2B-it-qat-q4_0-gguf/resolve/" + kRevision +
                               "/gemma-4-E2B_q4_0-it.gguf");
  EXPECT_EQ(d.sourceURL, "https://models.example/google/gemma-4-E2B-it-qat-q4_0-gguf");
  EXPECT_EQ(d.licenseURL, "https://ai.example/terms");
  EXPECT_EQ(d.expectedByteCount, 3'350'000'000);
  EXPECT_EQ(d.sha256, kDigest);
  EXPECT_TRUE(d.isPinned());

  // A licence page that is not https is left out; the pin stands.
  auto plain = Gemma4ModelPin::fromJSON(
      pinJSON("\"models.example\"", "\"" + kRevision + "\"", "1", "\"" + kDigest + "\"", "\"http://ai.example/\""));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->licenseURL, "");
}

TEST(Gemma4ModelDescriptorTest, AnIncompleteOrMalformedPinIsUnset) {
  const std::string host = "\"models.example\"", rev = "\"" + kRevision + "\"", digest = "\"" + kDigest + "\"";
  struct Case {
    const char* what;
    std::string json;
  };
  const Case cases[] = {
      {"not an object", "[1,2]"},
      {"not JSON", "{"},
      {"shipped nulls", pinJSON("null", "null", "null", "null", "null")},
      {"no host", pinJSON("\"\"", rev, "1", digest)},
      {"host with a port", pinJSON("\"models.example:8443\"", rev, "1", digest)},
      {"host with a path", pinJSON("\"models.example/google\"", rev, "1", digest)},
      {"host with a user", pinJSON("\"me@models.example\"", rev, "1", digest)},
      {"short revision", pinJSON(host, "\"" + kRevision.substr(1) + "\"", "1", digest)},
      {"upper-case revision", pinJSON(host, "\"0123456789ABCDEF0123456789abcdef01234567\"", "1", digest)},
      {"zero size", pinJSON(host, rev, "0", digest)},
      {"negative size", pinJSON(host, rev, "-5", digest)},
      {"size as text", pinJSON(host, rev, "\"5\"", digest)},
      {"fractional size", pinJSON(host, rev, "1.5", digest)},
      {"short digest", pinJSON(host, rev, "1", "\"" + kDigest.substr(1) + "\"")},
      {"upper-case digest", pinJSON(host, rev, "1", "\"E" + kDigest.substr(1) + "\"")},
  };
  for (const auto& c : cases) EXPECT_EQ(Gemma4ModelPin::fromJSON(c.json), std::nullopt) << c.what;
}

TEST(GemmaModelManagerErrorTest, EachCaseHasItsSentence) {
  using E = GemmaModelManagerError;
  const std::pair<E, std::string> rows[] = {
      {E::InsufficientDiskSpace{4'155'306'368, 1'500'000},
       "Not enough free space. 4.16 GB is required; 1.5 MB is available."},
      {E::InvalidFileSize{3'350'000'000, 3'350'000'001},
       "The downloaded model had an unexpected size (3.35 GB instead of 3.35 GB)."},
      {E::InvalidFileSize{5000, 25}, "The downloaded model had an unexpected size (25 bytes instead of 5 KB)."},
      {E::InvalidDownloadSource{}, "The local AI download source was not trusted."},
      {E::ChecksumMismatch{}, "The downloaded model failed its SHA-256 integrity check and was removed."},
      {E::DownloadProducedNoFile{}, "The local AI download did not produce a usable file."},
  };
  for (const auto& [error, sentence] : rows) EXPECT_EQ(error.errorDescription(), sentence);
}

TEST(GemmaPrewarmPolicyTest, PreparesWheneverTheSessionMayNeedTheModel) {
  using M = VoiceInteractionMode;
  using F = VoiceFidelityMode;
  struct Row {
    M mode;
    F fidelity;
    bool translation;
    bool prepare;
  };
  const Row rows[] = {
      {M::dictation, F::raw, false, false},     {M::dictation, F::clean, false, false},
      {M::dictation, F::polished, false, true}, {M::dictation, F::raw, true, true},
      {M::dictation, F::clean, true, true},     {M::dictation, F::polished, true, true},
      {M::conductor, F::raw, false, true},      {M::conductor, F::clean, false, true},
      {M::conductor, F::polished, false, true}, {M::conductor, F::raw, true, true},
      {M::conductor, F::clean, true, true},     {M::conductor, F::polished, true, true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(GemmaPrewarmPolicy::shouldPrepare(r.mode, r.fidelity, r.translation), r.prepare)
        << rawValue(r.mode) << " fidelity " << static_cast<int>(r.fidelity) << " translation " << r.translation;
}

}  // namespace
}  // namespace kiv
