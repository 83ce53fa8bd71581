#pragma once
// The running usage totals, kept in the preferences under "voice.usageStats.v1" as the JSON
// bytes of a VoiceUsageSnapshot. One finished dictation adds one sample, at most once per
// session. Lives on the main actor; nothing here is reported to the user or logged.
#include "KivVeskVoice/Usage/VoiceUsageSnapshot.h"
#include "common/Signal.h"
#include "common/Uuid.h"
#include "platform/PreferencesStore.h"

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace kiv {

class VoiceUsageMetricsStore {
 public:
  static constexpr std::string_view kPreferenceKey = "voice.usageStats.v1";
  static constexpr std::size_t kMaximumStoredBytes = 4096;

  // Loads the snapshot from `defaults`, which must outlive the store.
  explicit VoiceUsageMetricsStore(PreferencesStore& defaults);

  // The stored totals, or the zero snapshot when the stored value is missing, not data, larger
  // than kMaximumStoredBytes, undecodable or out of range. Never writes to `defaults`: a bad
  // stored value stays until the next successful record replaces it.
  static VoiceUsageSnapshot load(const PreferencesStore& defaults);

  // Adds the sample once per session ID and stores the new totals. An invalid sample (negative
  // counts, non-finite seconds) is dropped, but its session ID is still used up.
  void record(const VoiceUsageSample& sample);

  const VoiceUsageSnapshot& snapshot() const { return snapshot_; }

  // Emitted after every assignment of the snapshot.
  Signal<> changed;

 private:
  void persist();

  VoiceUsageSnapshot snapshot_;
  PreferencesStore& defaults_;
  std::unordered_set<Uuid> recordedSessionIDs_;
};

}  // namespace kiv
