#pragma once
// A preferences store that lives in memory only: for tests, and for previews that must not
// touch the user's settings. Other domains are whatever the test puts there.
#include "platform/PreferencesStore.h"

#include <mutex>

namespace kiv {

class InMemoryPreferencesStore final : public PreferencesStore {
 public:
  InMemoryPreferencesStore() = default;
  explicit InMemoryPreferencesStore(PreferenceDictionary values) : values_(std::move(values)) {}

  std::optional<PreferenceValue> object(std::string_view key) const override;
  PreferenceDictionary dictionaryRepresentation() const override;
  std::optional<PreferenceDictionary> persistentDomain(std::string_view name) const override;

 protected:
  void store(std::string_view key, PreferenceValue value) override;
  void erase(std::string_view key) override;
  void storeDomain(std::string_view name, PreferenceDictionary values) override;

 private:
  mutable std::mutex mutex_;
  PreferenceDictionary values_;
  std::map<std::string, PreferenceDictionary, std::less<>> domains_;
};

}  // namespace kiv
