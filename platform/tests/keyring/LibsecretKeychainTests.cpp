// The keychain over a real Secret Service. These tests run only through
// testsupport/with-test-keyring.sh (as CTest registers them), which gives them a private session
// bus with gnome-keyring, or a bus without any Secret Service; they never reach a user keyring.
#include "platform/linux/LibsecretKeychain.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kiv {

void PrintTo(KeychainStatus status, std::ostream* out) { *out << rawValue(status); }

namespace {

std::string keyringMode() {
  const char* mode = std::getenv("KIV_TEST_KEYRING");
  return mode ? mode : "";
}

// Each test names its own item, since the tests of one run share the keyring.
KeychainItemName freshName(const std::string& account) {
  static std::atomic<int> counter{0};
  return {"app.kivvoice.conversation-encryption.v1", account + "-" + std::to_string(counter++)};
}

std::string randomKey() {
  std::random_device device;
  std::string key(32, '\0');
  for (auto& c : key) c = static_cast<char>(device());
  key[3] = '\0';  // raw bytes, not text
  return key;
}

// Every item with these attributes, seen straight through libsecret.
int itemsNamed(const KeychainItemName& name) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) return -1;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(name.service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(name.account.c_str()));
  GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  const int count = error ? -1 : static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return count;
}

class LibsecretKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(keyringMode(), "unlocked") << "run through testsupport/with-test-keyring.sh";
  }
  LibsecretKeychain keychain;
};

TEST_F(LibsecretKeychainTest, AnAddedKeyIsLookedUpByteForByte) {
  const auto name = freshName("local-history");
  const std::string key = randomKey();
  EXPECT_EQ(keychain.addGenericPassword(name, key), KeychainStatus::success);
  auto found = keychain.copyGenericPassword(name);
  ASSERT_TRUE(found.has_value()) << rawValue(found.error());
  EXPECT_EQ(found->size(), 32u);
  EXPECT_EQ(*found, key);
  // A new connection's view is the keyring's, not a cache of this object.
  EXPECT_EQ(LibsecretKeychain().copyGenericPassword(name), key);
  EXPECT_EQ(itemsNamed(name), 1);
}

TEST_F(LibsecretKeychainTest, AMissingItemIsNotFound) {
  const auto name = freshName("local-history");
  ASSERT_EQ(keychain.addGenericPassword(name, randomKey()), KeychainStatus::success);
  for (const KeychainItemName& other : {KeychainItemName{name.service, name.account + "-other"},
                                        KeychainItemName{name.service + ".other", name.account},
                                        freshName("never-added")}) {
    auto found = keychain.copyGenericPassword(other);
    ASSERT_FALSE(found.has_value()) << other.service << " " << other.account;
    EXPECT_EQ(found.error(), KeychainStatus::itemNotFound);
  }
}

TEST_F(LibsecretKeychainTest, ASecondAddIsADuplicateAndKeepsTheFirstKey) {
  const auto name = freshName("local-history");
  const std::string first = randomKey();
  ASSERT_EQ(keychain.addGenericPassword(name, first), KeychainStatus::success);
  EXPECT_EQ(keychain.addGenericPassword(name, randomKey()), KeychainStatus::duplicateItem);
  EXPECT_EQ(LibsecretKeychain().addGenericPassword(name, std::string(64, 'x')), KeychainStatus::duplicateItem);
  EXPECT_EQ(keychain.copyGenericPassword(name), first);
  EXPECT_EQ(itemsNamed(name), 1);
}

TEST_F(LibsecretKeychainTest, WritersAddingAtOnceNeverLeaveTwoItems) {
  for (int round = 0; round < 3; ++round) {
    const auto name = freshName("race");
    constexpr int writers = 4;
    std::vector<std::string> keys;
    for (int i = 0; i < writers; ++i) keys.push_back(randomKey());
    std::vector<KeychainStatus> answers(writers);
    std::vector<std::optional<std::string>> readBack(writers);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Each writer does what the chat history does: add, and on a duplicate read the other key.
    for (int i = 0; i < writers; ++i)
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        LibsecretKeychain writer;
        answers[i] = writer.addGenericPassword(name, keys[i]);
        if (answers[i] != KeychainStatus::duplicateItem) return;
        auto found = writer.copyGenericPassword(name);
        if (found) {
          readBack[i] = *found;
        } else {
          EXPECT_EQ(found.error(), KeychainStatus::itemNotFound);
        }
      });
    go = true;
    for (auto& t : threads) t.join();

    int successes = 0;
    std::string winner;
    for (int i = 0; i < writers; ++i) {
      EXPECT_TRUE(answers[i] == KeychainStatus::success || answers[i] == KeychainStatus::duplicateItem)
          << rawValue(answers[i]);
      if (answers[i] == KeychainStatus::success) {
        ++successes;
        winner = keys[i];
      }
    }
    // At most one writer keeps its item; a loser removes only its own.
    EXPECT_LE(successes, 1);
    EXPECT_EQ(itemsNamed(name), successes);
    if (successes == 1) {
      EXPECT_EQ(keychain.copyGenericPassword(name), winner);
    }
    // A writer that read a key read the one that stays, never one removed a moment later.
    for (const auto& key : readBack) {
      if (!key) continue;
      EXPECT_EQ(successes, 1);
      EXPECT_EQ(*key, winner);
    }
  }
}

// Locking the keyring leaves it locked: the test bus can start no prompter to unlock it.
class LibsecretKeychainLockedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(keyringMode(), "unlocked") << "run through testsupport/with-test-keyring.sh";
  }
};

TEST_F(LibsecretKeychainLockedTest, AKeyringThatStaysLockedAnswersNeitherLookupNorAdd) {
  LibsecretKeychain keychain;
  const auto stored = freshName("local-history");
  ASSERT_EQ(keychain.addGenericPassword(stored, randomKey()), KeychainStatus::success);

  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service);
  g_autoptr(SecretCollection) collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection);
  GList one{collection, nullptr, nullptr};
  ASSERT_EQ(secret_service_lock_sync(service, &one, nullptr, nullptr, &error), 1);

  auto found = keychain.copyGenericPassword(stored);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), KeychainStatus::interactionNotAllowed);
  const auto fresh = freshName("local-history");
  EXPECT_EQ(keychain.addGenericPassword(fresh, randomKey()), KeychainStatus::interactionNotAllowed);
  EXPECT_EQ(itemsNamed(fresh), 0);
}

class LibsecretKeychainWithoutServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(keyringMode(), "none") << "run through testsupport/with-test-keyring.sh --without-keyring";
  }
};

TEST_F(LibsecretKeychainWithoutServiceTest, NoSecretServiceIsNotAvailable) {
  LibsecretKeychain keychain;
  const auto name = freshName("local-history");
  auto found = keychain.copyGenericPassword(name);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), KeychainStatus::notAvailable);
  EXPECT_EQ(keychain.addGenericPassword(name, randomKey()), KeychainStatus::notAvailable);
}

// Its own run: the address must be set before the process's first connection to a bus.
class LibsecretKeychainWithoutBusTest : public LibsecretKeychainWithoutServiceTest {};

TEST_F(LibsecretKeychainWithoutBusTest, NoSessionBusIsNotAvailable) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivvoice-test-bus", 1);
  LibsecretKeychain keychain;
  auto found = keychain.copyGenericPassword(freshName("local-history"));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), KeychainStatus::notAvailable);
}

}  // namespace
}  // namespace kiv
