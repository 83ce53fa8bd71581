#include "platform/sim/InMemoryPreferencesStore.h"

namespace kiv {

std::optional<PreferenceValue> InMemoryPreferencesStore::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

PreferenceDictionary InMemoryPreferencesStore::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::optional<PreferenceDictionary> InMemoryPreferencesStore::persistentDomain(std::string_view name) const {
  std::lock_guard lock(mutex_);
  if (name == kApplicationDomain) return values_;
  auto it = domains_.find(name);
  if (it == domains_.end()) return std::nullopt;
  return it->second;
}

void InMemoryPreferencesStore::storeDomain(std::string_view name, PreferenceDictionary values) {
  std::lock_guard lock(mutex_);
  if (name == kApplicationDomain)
    values_ = std::move(values);
  else
    domains_.insert_or_assign(std::string(name), std::move(values));
}

void InMemoryPreferencesStore::store(std::string_view key, PreferenceValue value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryPreferencesStore::erase(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

}  // namespace kiv
