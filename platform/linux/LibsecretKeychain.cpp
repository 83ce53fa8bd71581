#include "platform/linux/LibsecretKeychain.h"

// The search by object path (no item objects made, so an item that goes meanwhile is no error)
// is in the part of libsecret's API that is marked as open to change; it has not changed since
// it came.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

const SecretSchema kSchema = {
    "app.kivvoice.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

Attributes attributesOf(const KeychainItemName& name) {
  // The schema adds its own name ("xdg:schema") when it is passed along with these.
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(name.service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(name.account.c_str()));
  return Attributes(table);
}

// The shared connection to the Secret Service with a session open, or nothing when there is none.
SecretService* openService() {
  g_autoptr(GError) error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return nullptr;
  // GLib ends the whole program when the shared session bus closes; losing the keyring must
  // only make the next keychain call fail.
  if (GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service)))
    g_dbus_connection_set_exit_on_close(connection, FALSE);
  return service;
}

// A failure after the service answered once: gone from the bus means unavailable.
KeychainStatus keychainStatusOf(const GError* error) {
  if (error && error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_NO_REPLY))
    return KeychainStatus::notAvailable;
  if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED) return KeychainStatus::notAvailable;
  return KeychainStatus::failed;
}

struct ItemPaths {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
  bool empty() const { return unlocked.empty() && locked.empty(); }
};

std::vector<std::string> strings(gchar** list) {
  std::vector<std::string> out;
  for (gchar** p = list; p && *p; ++p) out.emplace_back(*p);
  g_strfreev(list);
  return out;
}

// The object paths of every item of the name, in any collection, each list sorted so that every
// caller picks the same item first.
ItemPaths itemPaths(SecretService* service, GHashTable* attributes, GError** error) {
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  secret_service_search_for_dbus_paths_sync(service, &kSchema, attributes, nullptr, &unlocked, &locked, error);
  ItemPaths paths{strings(unlocked), strings(locked)};
  std::sort(paths.unlocked.begin(), paths.unlocked.end());
  std::sort(paths.locked.begin(), paths.locked.end());
  return paths;
}

// An item that went between the search and the next call (another writer removing its own).
bool itemVanished(const GError* error) {
  return error && error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_UNKNOWN_METHOD;
}

// A writer removes its own new item, when it finds another of the name, within moments of
// making it. An item is taken as the one that stays once it is alone and has existed for
// kSettleAge; a lookup waits for that at most kSettleLimit, then takes what it finds.
constexpr auto kSettleAge = std::chrono::seconds(2);
constexpr auto kSettleLimit = std::chrono::seconds(4);
constexpr auto kSettlePoll = std::chrono::milliseconds(50);

bool isSettled(SecretService* service, const ItemPaths& paths, const std::string& path) {
  if (paths.unlocked.size() + paths.locked.size() != 1) return false;
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretItem) item = secret_item_new_for_dbus_path_sync(service, path.c_str(), SECRET_ITEM_NONE, nullptr, &error);
  if (!item) return false;
  const auto created = std::chrono::system_clock::time_point(std::chrono::seconds(secret_item_get_created(item)));
  return std::chrono::system_clock::now() - created >= kSettleAge;
}

}  // namespace

std::expected<std::string, KeychainStatus> LibsecretKeychain::copyGenericPassword(const KeychainItemName& name) {
  g_autoptr(SecretService) service = openService();
  if (!service) return std::unexpected(KeychainStatus::notAvailable);
  auto attributes = attributesOf(name);
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  for (;;) {
    const bool mayWait = std::chrono::steady_clock::now() < deadline;
    g_autoptr(GError) error = nullptr;
    auto paths = itemPaths(service, attributes.get(), &error);
    if (error) return std::unexpected(keychainStatusOf(error));
    if (paths.empty()) return std::unexpected(KeychainStatus::itemNotFound);
    std::string path = paths.unlocked.empty() ? paths.locked.front() : paths.unlocked.front();
    if (mayWait && !isSettled(service, paths, path)) {
      std::this_thread::sleep_for(kSettlePoll);
      continue;
    }
    if (paths.unlocked.empty()) {
      // The service may ask the user for the keyring's password; a dismissed prompt unlocks nothing.
      const gchar* one[] = {path.c_str(), nullptr};
      gchar** unlocked = nullptr;
      secret_service_unlock_dbus_paths_sync(service, one, nullptr, &unlocked, &error);
      const bool opened = !strings(unlocked).empty();
      if (error && keychainStatusOf(error) == KeychainStatus::notAvailable)
        return std::unexpected(KeychainStatus::notAvailable);
      if (!opened) return std::unexpected(KeychainStatus::interactionNotAllowed);
      g_clear_error(&error);
    }
    g_autoptr(SecretValue) value = secret_service_get_secret_for_dbus_path_sync(service, path.c_str(), nullptr, &error);
    // An item that went meanwhile has no secret to give; the next search tells what is left.
    if ((itemVanished(error) || (!error && !value)) && mayWait) continue;
    if (error) return std::unexpected(keychainStatusOf(error));
    if (!value) return std::unexpected(KeychainStatus::interactionNotAllowed);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    return std::string(bytes, length);
  }
}

KeychainStatus LibsecretKeychain::addGenericPassword(const KeychainItemName& name, std::string_view data) {
  g_autoptr(SecretService) service = openService();
  if (!service) return KeychainStatus::notAvailable;
  auto attributes = attributesOf(name);

  g_autoptr(GError) error = nullptr;
  auto existing = itemPaths(service, attributes.get(), &error);
  if (error) return keychainStatusOf(error);
  if (!existing.empty()) return KeychainStatus::duplicateItem;

  g_autoptr(SecretCollection) collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (error) return keychainStatusOf(error);
  if (!collection) return KeychainStatus::failed;  // the service has no default keyring
  if (secret_collection_get_locked(collection)) {
    // The service may ask the user for the keyring's password; a dismissed prompt unlocks nothing.
    GList one{collection, nullptr, nullptr};
    const gint unlocked = secret_service_unlock_sync(service, &one, nullptr, nullptr, &error);
    if (error && keychainStatusOf(error) == KeychainStatus::notAvailable) return KeychainStatus::notAvailable;
    if (unlocked < 1) return KeychainStatus::interactionNotAllowed;
    g_clear_error(&error);
  }

  g_autoptr(SecretValue) value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
  g_autoptr(SecretItem) created = secret_item_create_sync(collection, &kSchema, attributes.get(), name.service.c_str(),
                                                          value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
  if (!created) return error ? keychainStatusOf(error) : KeychainStatus::failed;

  // Another writer may have added its item between the first look and ours: then ours goes.
  // When the second look fails, ours goes too, since an item of the name may already exist.
  const std::string ours = g_dbus_proxy_get_object_path(G_DBUS_PROXY(created));
  auto after = itemPaths(service, attributes.get(), &error);
  bool othersExist = error != nullptr;
  for (const auto* list : {&after.unlocked, &after.locked})
    for (const std::string& path : *list)
      if (path != ours) othersExist = true;
  if (!othersExist) return KeychainStatus::success;
  const KeychainStatus answer = error ? keychainStatusOf(error) : KeychainStatus::duplicateItem;
  g_clear_error(&error);
  secret_item_delete_sync(created, nullptr, nullptr);
  return answer;
}

}  // namespace kiv
