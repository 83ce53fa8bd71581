#include "KivVeskVoice/Usage/VoiceUsageMetricsStore.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

constexpr auto kMaximumCount = VoiceUsageSnapshot::kMaximumCount;
constexpr auto kMaximumSeconds = VoiceUsageSnapshot::kMaximumSeconds;

std::int64_t saturatingSum(std::int64_t total, std::int64_t value) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(total, value, &sum)) return kMaximumCount;
  return std::clamp<std::int64_t>(sum, 0, kMaximumCount);
}

double limitedSeconds(double sum) {
  if (!std::isfinite(sum)) return kMaximumSeconds;
  return std::clamp(sum, 0.0, kMaximumSeconds);
}

}  // namespace

VoiceUsageMetricsStore::VoiceUsageMetricsStore(PreferencesStore& defaults)
    : snapshot_(load(defaults)), defaults_(defaults) {}

VoiceUsageSnapshot VoiceUsageMetricsStore::load(const PreferencesStore& defaults) {
  auto data = defaults.dataValue(kPreferenceKey);
  if (!data || data->size() > kMaximumStoredBytes) return {};
  auto snapshot = VoiceUsageSnapshot::decode(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!snapshot || !snapshot->isValid()) return {};
  return *snapshot;
}

void VoiceUsageMetricsStore::record(const VoiceUsageSample& sample) {
  // The ID is used up first, so a session never counts twice, not even after a bad sample.
  if (!recordedSessionIDs_.insert(sample.sessionID).second) return;

  const double difference = sample.estimatedManualTypingSeconds - sample.workflowSeconds;
  if (sample.wordCount < 0 || sample.characterCount < 0 ||
      !std::isfinite(sample.estimatedManualTypingSeconds) || !std::isfinite(sample.workflowSeconds) ||
      !std::isfinite(difference))
    return;
  const double saved = difference > 0 ? difference : 0;

  const auto& old = snapshot_;
  VoiceUsageSnapshot next;
  next.completedDictations = old.completedDictations >= kMaximumCount
                                 ? kMaximumCount
                                 : std::max<std::int64_t>(old.completedDictations + 1, 0);
  next.totalWords = saturatingSum(old.totalWords, sample.wordCount);
  next.totalCharacters = saturatingSum(old.totalCharacters, sample.characterCount);
  next.estimatedSavedSeconds = limitedSeconds(old.estimatedSavedSeconds + saved);
  next.totalWorkflowSeconds = limitedSeconds(old.totalWorkflowSeconds + sample.workflowSeconds);

  snapshot_ = next;
  changed.emit();
  persist();
}

void VoiceUsageMetricsStore::persist() {
  const std::string json = snapshot_.encoded();
  if (json.size() > kMaximumStoredBytes) return;  // the stored value stays; memory keeps the totals
  defaults_.set(kPreferenceKey, PreferenceData(json.begin(), json.end()));
}

}  // namespace kiv
