#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "KivVeskVoice/LocalModel/tests/PersistenceCalls.h"

#include "common/ManualExecutor.h"
#include "common/PrivateFiles.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/SimulatedKeychain.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <limits>
#include <memory>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Persistence = VoiceConversationPersistence;

const VoiceConversationDate kDate = VoiceConversationClock::fromUnixSeconds(1700000000);

VoiceConversationArchive oneConversation(const std::string& question = "What is on Friday?") {
  VoiceConversationArchive archive;
  VoiceConversation conversation{Uuid::random(), kDate, "Keep it short.", {}};
  conversation.turns.push_back({Uuid::random(), kDate, question, "The review with the Zürich team."});
  archive.conversations.push_back(conversation);
  archive.selectedID = conversation.id;
  return archive;
}

std::string repeated(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// An archive whose JSON is exactly `bytes` long: answers of 4-byte emoji (60,000 bytes each,
// within the 16,000-scalar limit), the last one cut to measure with ASCII.
VoiceConversationArchive archiveOfEncodedSize(std::size_t bytes) {
  const std::string fullAnswer = repeated("😀", 15000);
  VoiceConversationArchive archive;
  archive.conversations.push_back({Uuid::random(), kDate, "", {}});
  auto& turns = archive.conversations[0].turns;
  turns.push_back({Uuid::random(), kDate, "q", ""});
  const std::size_t base = archive.encoded()->size();
  turns.push_back({Uuid::random(), kDate, "q", fullAnswer});
  const std::size_t perTurn = archive.encoded()->size() - base;
  turns.pop_back();
  const std::size_t fullTurns = (bytes - base) / perTurn;
  for (std::size_t i = 0; i < fullTurns; ++i) turns.insert(turns.begin(), {Uuid::random(), kDate, "q", fullAnswer});
  const std::size_t rest = bytes - base - fullTurns * perTurn;
  turns.back().answer = repeated("😀", rest / 4) + std::string(rest % 4, 'a');
  return archive;
}

AppPathsEnvironment dataHome(std::string folder) {
  AppPathsEnvironment environment;
  environment.xdgDataHome = std::move(folder);
  environment.home = "/home/u";
  return environment;
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeRaw(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Bytes this process has read through read() and its kind, from /proc/self/io.
std::uint64_t bytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

class VoiceConversationPersistenceTest : public ::testing::Test {
 protected:
  fs::path folder() const { return tmp / "KivVoice" / "Conversations"; }
  fs::path file() const { return folder() / "history.v1.encrypted"; }

  std::unique_ptr<Persistence> make(std::optional<SymmetricKey> key = {}) {
    return std::make_unique<Persistence>(main, keychain, file(), std::move(key));
  }

  Persistence::LoadResult load(Persistence& persistence) { return testing::loadNow(main, persistence); }
  Persistence::SaveResult save(Persistence& persistence, VoiceConversationArchive archive) {
    return testing::saveNow(main, persistence, std::move(archive));
  }

  // The key in the simulated keychain.
  SymmetricKey storedKey() const {
    return SymmetricKey::fromBytes(keychain.item(Persistence::keychainItemName()).value_or("")).value();
  }

  testing::TempFolder tmp;
  ManualExecutor main;
  SimulatedKeychain keychain;
};

const auto kUnavailable = std::unexpected(VoiceConversationError::storageUnavailable);
const auto kLimit = std::unexpected(VoiceConversationError::storageLimit);

TEST_F(VoiceConversationPersistenceTest, FirstUseLoadsEmptyThenTheFirstSaveMakesKeyFolderAndFile) {
  EXPECT_EQ(Persistence::defaultFileURL(AppPaths(dataHome("/data"))),
            fs::path("/data/KivVoice/Conversations/history.v1.encrypted"));
  EXPECT_EQ(Persistence::keychainItemName(),
            (KeychainItemName{"app.kivvoice.conversation-encryption.v1", "local-history"}));

  auto persistence = make();
  auto empty = load(*persistence);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, VoiceConversationArchive{});
  EXPECT_EQ(empty->version, 1);
  EXPECT_EQ(keychain.lookupCount(), 0);
  EXPECT_FALSE(fs::exists(tmp / "KivVoice"));

  const auto archive = oneConversation();
  ASSERT_TRUE(save(*persistence, archive).has_value());
  EXPECT_EQ(keychain.addCount(), 1);
  ASSERT_EQ(keychain.item(Persistence::keychainItemName()).value_or("").size(), 32u);
  EXPECT_EQ(modeOf(tmp / "KivVoice"), 0700u);
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);

  // Nonce, ciphertext and tag, nothing else: opens whole under the keychain's key.
  const std::string json = archive.encoded().value();
  const std::string sealed = contentsOf(file());
  EXPECT_EQ(sealed.size(), json.size() + 28);
  EXPECT_EQ(AesGcm::open(storedKey(), sealed), json);

  EXPECT_EQ(load(*make()), archive);
  EXPECT_EQ(keychain.addCount(), 1);
}

TEST_F(VoiceConversationPersistenceTest, EverySaveSealsUnderAFreshNonceAndTheKeyIsAskedForOnce) {
  auto persistence = make();
  const auto archive = oneConversation();
  ASSERT_TRUE(save(*persistence, archive).has_value());
  const std::string first = contentsOf(file());
  ASSERT_TRUE(save(*persistence, archive).has_value());
  const std::string second = contentsOf(file());
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
  EXPECT_EQ(AesGcm::open(storedKey(), first), AesGcm::open(storedKey(), second));
  EXPECT_EQ(load(*persistence), archive);
  EXPECT_EQ(keychain.lookupCount(), 1);
  EXPECT_EQ(keychain.addCount(), 1);
}

TEST_F(VoiceConversationPersistenceTest, CallsRunInTheOrderMade) {
  auto persistence = make();
  const auto first = oneConversation("first");
  const auto second = oneConversation("second");
  std::vector<std::string> done;
  std::optional<Persistence::LoadResult> loaded;
  persistence->save(first, [&](auto) { done.push_back("save 1"); });
  persistence->save(second, [&](auto) { done.push_back("save 2"); });
  persistence->load([&](auto r) {
    done.push_back("load");
    loaded = std::move(r);
  });
  ASSERT_TRUE(testsupport::pumpUntil(main, [&] { return loaded.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(done, (std::vector<std::string>{"save 1", "save 2", "load"}));
  EXPECT_EQ(*loaded, second);
}

TEST_F(VoiceConversationPersistenceTest, AFileWhoseKeyIsGoneIsNeverReplacedUnderANewKey) {
  ASSERT_TRUE(save(*make(), oneConversation()).has_value());
  const std::string before = contentsOf(file());
  keychain.removeItem(Persistence::keychainItemName());

  auto persistence = make();
  EXPECT_EQ(load(*persistence), kUnavailable);
  EXPECT_EQ(save(*persistence, oneConversation("new")), kUnavailable);
  EXPECT_EQ(keychain.addCount(), 1);
  EXPECT_EQ(keychain.itemCount(), 0u);
  EXPECT_EQ(contentsOf(file()), before);
}

TEST_F(VoiceConversationPersistenceTest, AKeyOfAnotherLengthFailsBothAndIsLeftAsItWas) {
  for (std::size_t length : {16u, 64u}) {
    SCOPED_TRACE(length);
    keychain.removeItem(Persistence::keychainItemName());
    fs::remove(file());
    ASSERT_TRUE(save(*make(), oneConversation()).has_value());
    const std::string before = contentsOf(file());
    const std::string odd(length, '\x5a');
    keychain.setItem(Persistence::keychainItemName(), odd);
    const int adds = keychain.addCount();

    auto persistence = make();
    EXPECT_EQ(load(*persistence), kUnavailable);
    EXPECT_EQ(save(*persistence, oneConversation("new")), kUnavailable);
    EXPECT_EQ(keychain.item(Persistence::keychainItemName()), odd);
    EXPECT_EQ(keychain.addCount(), adds);
    EXPECT_EQ(contentsOf(file()), before);

    // With no file either, such an item is not replaced by a new key.
    fs::remove(file());
    EXPECT_EQ(save(*make(), oneConversation("new")), kUnavailable);
    EXPECT_EQ(keychain.item(Persistence::keychainItemName()), odd);
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(VoiceConversationPersistenceTest, AKeychainThatAnswersAnythingElseFailsAndGainsNoItem) {
  ASSERT_TRUE(save(*make(), oneConversation()).has_value());
  const std::string before = contentsOf(file());
  // A lookup scripted as success answers with no data.
  for (auto status : {KeychainStatus::notAvailable, KeychainStatus::interactionNotAllowed, KeychainStatus::failed,
                      KeychainStatus::duplicateItem, KeychainStatus::success}) {
    SCOPED_TRACE(rawValue(status));
    keychain.setLookupStatus(status);
    EXPECT_EQ(load(*make()), kUnavailable);
    EXPECT_EQ(save(*make(), oneConversation("new")), kUnavailable);
    EXPECT_EQ(contentsOf(file()), before);
  }
  // And with no file: still no key is made, nothing is written.
  fs::remove_all(tmp / "KivVoice");
  for (auto status : {KeychainStatus::notAvailable, KeychainStatus::interactionNotAllowed, KeychainStatus::failed}) {
    keychain.setLookupStatus(status);
    EXPECT_EQ(save(*make(), oneConversation("new")), kUnavailable);
  }
  EXPECT_EQ(keychain.addCount(), 1);
  EXPECT_FALSE(fs::exists(tmp / "KivVoice"));
}

TEST_F(VoiceConversationPersistenceTest, AFailedAddWritesNothing) {
  for (auto status : {KeychainStatus::notAvailable, KeychainStatus::interactionNotAllowed, KeychainStatus::failed}) {
    keychain.setAddStatus(status);
    EXPECT_EQ(save(*make(), oneConversation()), kUnavailable);
  }
  EXPECT_EQ(keychain.itemCount(), 0u);
  EXPECT_FALSE(fs::exists(tmp / "KivVoice"));
}

TEST_F(VoiceConversationPersistenceTest, ADuplicateOnAddSealsUnderTheOtherWritersKey) {
  const auto other = SymmetricKey::random().value();
  keychain.setBeforeAdd([&] { keychain.setItem(Persistence::keychainItemName(), std::string(other.bytes())); });
  const auto archive = oneConversation();
  ASSERT_TRUE(save(*make(), archive).has_value());
  EXPECT_EQ(keychain.item(Persistence::keychainItemName()), std::string(other.bytes()));
  EXPECT_EQ(keychain.lookupCount(), 2);
  EXPECT_EQ(keychain.addCount(), 1);
  EXPECT_EQ(AesGcm::open(other, contentsOf(file())), archive.encoded().value());
}

TEST_F(VoiceConversationPersistenceTest, AHistoryFileRemovedKeepsItsKeyForTheNextSave) {
  ASSERT_TRUE(save(*make(), oneConversation()).has_value());
  const auto key = storedKey();
  fs::remove(file());
  const auto archive = oneConversation("again");
  ASSERT_TRUE(save(*make(), archive).has_value());
  EXPECT_EQ(keychain.addCount(), 1);
  EXPECT_EQ(storedKey(), key);
  EXPECT_EQ(AesGcm::open(key, contentsOf(file())), archive.encoded().value());
}

TEST_F(VoiceConversationPersistenceTest, ASuppliedKeyNeverTouchesTheKeychain) {
  const auto key = SymmetricKey::random().value();
  auto persistence = make(key);
  EXPECT_EQ(load(*persistence), VoiceConversationArchive{});
  const auto archive = oneConversation();
  ASSERT_TRUE(save(*persistence, archive).has_value());
  EXPECT_EQ(load(*make(key)), archive);
  EXPECT_EQ(AesGcm::open(key, contentsOf(file())), archive.encoded().value());
  EXPECT_EQ(keychain.lookupCount(), 0);
  EXPECT_EQ(keychain.addCount(), 0);
  EXPECT_EQ(keychain.itemCount(), 0u);
  // Another key cannot open it.
  EXPECT_EQ(load(*make(SymmetricKey::random().value())), kUnavailable);
}

TEST_F(VoiceConversationPersistenceTest, AlteredShortOrForeignFilesFailToLoadAndStayAsTheyWere) {
  const auto archive = oneConversation();
  ASSERT_TRUE(save(*make(), archive).has_value());
  const std::string good = contentsOf(file());
  const auto key = storedKey();

  std::vector<std::pair<std::string, std::string>> cases;
  for (std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, good.size() / 2, good.size() - 16,
                         good.size() - 1}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x80);
    cases.emplace_back("flipped byte " + std::to_string(at), flipped);
  }
  cases.emplace_back("27 bytes", good.substr(0, 27));
  cases.emplace_back("empty", "");
  cases.emplace_back("sealed empty plaintext", AesGcm::seal(key, "").value());
  cases.emplace_back("sealed malformed JSON", AesGcm::seal(key, "{\"version\":1,\"conversations\":[").value());
  auto tooMany = archive;
  tooMany.version = 2;
  cases.emplace_back("sealed archive over its limits", AesGcm::seal(key, tooMany.encoded().value()).value());
  cases.emplace_back("sealed under another key", AesGcm::seal(SymmetricKey::random().value(), archive.encoded().value()).value());

  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    writeRaw(file(), bytes);
    EXPECT_EQ(load(*make()), kUnavailable);
    EXPECT_EQ(contentsOf(file()), bytes);
  }

  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(load(*make()), kUnavailable);
  EXPECT_EQ(save(*make(), archive), kUnavailable);
}

TEST_F(VoiceConversationPersistenceTest, FileSizeBoundsAreCheckedBeforeReading) {
  ASSERT_TRUE(save(*make(), oneConversation()).has_value());
  const auto key = storedKey();

  // The largest file that is read: a valid archive, opened and loaded.
  const auto largest = archiveOfEncodedSize(Persistence::maximumFileBytes - 28);
  writeRaw(file(), AesGcm::seal(key, largest.encoded().value()).value());
  ASSERT_EQ(fs::file_size(file()), 16'777'344u);
  EXPECT_EQ(load(*make()), largest);

  // One byte more would load as well if it were read; it is refused unread.
  const auto over = archiveOfEncodedSize(Persistence::maximumFileBytes - 27);
  writeRaw(file(), AesGcm::seal(key, over.encoded().value()).value());
  ASSERT_EQ(fs::file_size(file()), 16'777'345u);
  const auto readBefore = bytesReadByProcess();
  EXPECT_EQ(load(*make()), kUnavailable);
  EXPECT_LT(bytesReadByProcess() - readBefore, 1'000'000u);
}

TEST_F(VoiceConversationPersistenceTest, APlaintextOfSixteenMebibytesSavesAndOneByteMoreIsALimit) {
  auto persistence = make();
  const auto largest = archiveOfEncodedSize(16'777'216);
  ASSERT_EQ(largest.encoded()->size(), 16'777'216u);
  ASSERT_TRUE(save(*persistence, largest).has_value());
  EXPECT_EQ(fs::file_size(file()), 16'777'244u);
  const std::string before = contentsOf(file());

  const auto over = archiveOfEncodedSize(16'777'217);
  ASSERT_TRUE(over.validate().has_value());
  EXPECT_EQ(save(*persistence, over), kLimit);
  EXPECT_EQ(contentsOf(file()), before);
  EXPECT_EQ(load(*make()), largest);
}

TEST_F(VoiceConversationPersistenceTest, AnArchiveOverItsLimitsTouchesNothing) {
  VoiceConversationArchive archive;
  for (int i = 0; i < 101; ++i) archive.conversations.push_back({Uuid::random(), kDate, "", {}});
  EXPECT_EQ(save(*make(), archive), kLimit);
  auto unencodable = oneConversation();
  unencodable.conversations[0].createdAt = VoiceConversationClock::fromSecondsSinceReferenceDate(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(save(*make(), unencodable), kUnavailable);
  EXPECT_EQ(keychain.lookupCount(), 0);
  EXPECT_FALSE(fs::exists(tmp / "KivVoice"));
}

// The file size limit stands for any failed write (a full disk): write() fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(VoiceConversationPersistenceTest, AFailedWriteLeavesTheEarlierFileWholeAndNoTemporaryFile) {
  auto persistence = make();
  const auto archive = oneConversation();
  ASSERT_TRUE(save(*persistence, archive).has_value());
  const std::string before = contentsOf(file());
  auto bigger = archive;
  bigger.conversations[0].turns.push_back({Uuid::random(), kDate, "more", repeated("long answer ", 1000)});
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(save(*persistence, bigger), kUnavailable);
  }
  EXPECT_EQ(contentsOf(file()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
  EXPECT_EQ(load(*make()), archive);
}

TEST_F(VoiceConversationPersistenceTest, TheNewFileIsPrivateBeforeItReplacesTheOldOne) {
  auto persistence = make();
  ASSERT_TRUE(save(*persistence, oneConversation()).has_value());
  // A history file made readable to others, in a folder the user opened up, under a loose umask.
  ::chmod(file().c_str(), 0644);
  ::chmod(folder().c_str(), 0755);
  const mode_t umask = ::umask(0);
  const auto saved = save(*persistence, oneConversation("again"));
  ::umask(umask);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(folder()), 0755u);  // an existing folder keeps its permissions
}

}  // namespace
}  // namespace kiv
