#include "platform/sim/SimulatedKeychain.h"

namespace kiv {

std::expected<std::string, KeychainStatus> SimulatedKeychain::copyGenericPassword(const KeychainItemName& name) {
  std::lock_guard lock(mutex_);
  ++lookups_;
  if (lookupStatus_) {
    if (*lookupStatus_ == KeychainStatus::success) return std::string();
    return std::unexpected(*lookupStatus_);
  }
  auto it = items_.find(name);
  if (it == items_.end()) return std::unexpected(KeychainStatus::itemNotFound);
  return it->second;
}

KeychainStatus SimulatedKeychain::addGenericPassword(const KeychainItemName& name, std::string_view data) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++adds_;
    hook = beforeAdd_;
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  if (addStatus_) return *addStatus_;
  if (!items_.emplace(name, std::string(data)).second) return KeychainStatus::duplicateItem;
  return KeychainStatus::success;
}

void SimulatedKeychain::setItem(const KeychainItemName& name, std::string data) {
  std::lock_guard lock(mutex_);
  items_[name] = std::move(data);
}

void SimulatedKeychain::removeItem(const KeychainItemName& name) {
  std::lock_guard lock(mutex_);
  items_.erase(name);
}

std::optional<std::string> SimulatedKeychain::item(const KeychainItemName& name) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(name);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t SimulatedKeychain::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void SimulatedKeychain::setLookupStatus(std::optional<KeychainStatus> status) {
  std::lock_guard lock(mutex_);
  lookupStatus_ = status;
}

void SimulatedKeychain::setAddStatus(std::optional<KeychainStatus> status) {
  std::lock_guard lock(mutex_);
  addStatus_ = status;
}

void SimulatedKeychain::setBeforeAdd(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  beforeAdd_ = std::move(hook);
}

int SimulatedKeychain::lookupCount() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

int SimulatedKeychain::addCount() const {
  std::lock_guard lock(mutex_);
  return adds_;
}

}  // namespace kiv
