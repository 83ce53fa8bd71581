// The chat history over the real keychain: libsecret and a private gnome-keyring, or a session
// bus without any Secret Service. Run only through testsupport/with-test-keyring.sh, as CTest
// registers them.
#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "KivVeskVoice/LocalModel/tests/PersistenceCalls.h"

#include "common/ManualExecutor.h"
#include "common/tests/TempFolder.h"
#include "platform/linux/LibsecretKeychain.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using Persistence = VoiceConversationPersistence;

VoiceConversationArchive oneConversation() {
  VoiceConversationArchive archive;
  VoiceConversation conversation;
  conversation.turns.push_back({Uuid::random(), VoiceConversationClock::now(), "Which room?", "Room 4."});
  archive.conversations.push_back(conversation);
  return archive;
}

class KeyringFixture : public ::testing::Test {
 protected:
  Persistence::LoadResult load(Persistence& persistence) { return testing::loadNow(main, persistence); }
  Persistence::SaveResult save(Persistence& persistence, VoiceConversationArchive archive) {
    return testing::saveNow(main, persistence, std::move(archive));
  }
  fs::path file() const { return tmp / "Conversations" / "history.v1.encrypted"; }

  testing::TempFolder tmp;
  ManualExecutor main;
  LibsecretKeychain keychain;
};

class VoiceConversationPersistenceKeyringTest : public KeyringFixture {
 protected:
  void SetUp() override {
    ASSERT_STREQ(std::getenv("KIV_TEST_KEYRING"), "unlocked") << "run through testsupport/with-test-keyring.sh";
  }
};

TEST_F(VoiceConversationPersistenceKeyringTest, TheKeyIsMadeInTheKeyringAndReadBackByTheNextLaunch) {
  const auto archive = oneConversation();
  {
    Persistence persistence(main, keychain, file());
    ASSERT_TRUE(save(persistence, archive).has_value());
  }
  auto key = keychain.copyGenericPassword(Persistence::keychainItemName());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->size(), 32u);

  // A later launch: a new keychain connection and a new persistence.
  LibsecretKeychain again;
  Persistence persistence(main, again, file());
  EXPECT_EQ(load(persistence), archive);
  // With the file gone the existing key is reused, never replaced.
  fs::remove(file());
  ASSERT_TRUE(save(persistence, archive).has_value());
  EXPECT_EQ(again.copyGenericPassword(Persistence::keychainItemName()), key);
}

class VoiceConversationPersistenceWithoutKeyringTest : public KeyringFixture {
 protected:
  void SetUp() override {
    ASSERT_STREQ(std::getenv("KIV_TEST_KEYRING"), "none") << "run through testsupport/with-test-keyring.sh";
  }
};

TEST_F(VoiceConversationPersistenceWithoutKeyringTest, NoKeyringMeansNoHistoryAndNoKeyFile) {
  Persistence persistence(main, keychain, file());
  EXPECT_EQ(load(persistence), VoiceConversationArchive{});
  EXPECT_EQ(save(persistence, oneConversation()), std::unexpected(VoiceConversationError::storageUnavailable));
  // Nothing falls back to a file of its own.
  EXPECT_FALSE(fs::exists(tmp / "Conversations"));
}

}  // namespace
}  // namespace kiv
