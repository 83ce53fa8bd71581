#pragma once
// A keychain in memory for tests. Items may hold data of any length; the test can script the
// status of every lookup or add, run a hook just before an add (to stand for another writer),
// and count the calls. Safe from any thread, since its callers use it from their own queues.
#include "platform/Keychain.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kiv {

class SimulatedKeychain final : public Keychain {
 public:
  std::expected<std::string, KeychainStatus> copyGenericPassword(const KeychainItemName& name) override;
  KeychainStatus addGenericPassword(const KeychainItemName& name, std::string_view data) override;

  // Items as the test sees them; these calls are not counted.
  void setItem(const KeychainItemName& name, std::string data);
  void removeItem(const KeychainItemName& name);
  std::optional<std::string> item(const KeychainItemName& name) const;
  std::size_t itemCount() const;

  // While set, every lookup (or add) answers this status and changes nothing.
  void setLookupStatus(std::optional<KeychainStatus> status);
  void setAddStatus(std::optional<KeychainStatus> status);
  // Runs at the start of each add, before the keychain looks for an existing item; it may call
  // setItem() to stand for a writer that got there first.
  void setBeforeAdd(std::function<void()> hook);

  int lookupCount() const;
  int addCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<KeychainItemName, std::string> items_;
  std::optional<KeychainStatus> lookupStatus_;
  std::optional<KeychainStatus> addStatus_;
  std::function<void()> beforeAdd_;
  int lookups_ = 0;
  int adds_ = 0;
};

}  // namespace kiv
