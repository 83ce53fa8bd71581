#pragma once
// The user's keychain: secret items held by the system, found by service and account. Only the
// two operations the application needs exist: look an item's data up, and add an item that is
// never synchronised to another device and is readable only while the keychain is unlocked on
// this one. Nothing here updates, replaces or deletes an item.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// A keychain's answer. Callers tell success, "no such item" and "an item already exists" apart
// and treat every other status alike; the other cases only say why, for tests.
enum class KeychainStatus : std::int32_t {
  success = 0,
  duplicateItem = -25299,
  itemNotFound = -25300,
  // No keychain can be reached (no Secret Service on the session bus, no session bus).
  notAvailable = -25291,
  // The keychain is locked and stayed locked.
  interactionNotAllowed = -25308,
  // Anything else the keychain refused.
  failed = -26276,
};

constexpr std::int32_t rawValue(KeychainStatus status) { return static_cast<std::int32_t>(status); }

// A generic password: the item is named by the service it serves and the account within it.
struct KeychainItemName {
  std::string service;
  std::string account;

  friend bool operator==(const KeychainItemName&, const KeychainItemName&) = default;
  friend auto operator<=>(const KeychainItemName&, const KeychainItemName&) = default;
};

class Keychain {
 public:
  virtual ~Keychain() = default;

  // The data of the item with this name (the first one, should several exist), or the status
  // that explains why there is none. May block while the keychain asks to be unlocked.
  virtual std::expected<std::string, KeychainStatus> copyGenericPassword(const KeychainItemName& name) = 0;

  // Adds an item holding `data`. When an item of that name exists already, it is left as it was
  // and the answer is `duplicateItem`.
  virtual KeychainStatus addGenericPassword(const KeychainItemName& name, std::string_view data) = 0;
};

}  // namespace kiv
