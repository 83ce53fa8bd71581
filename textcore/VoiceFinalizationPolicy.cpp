#include "textcore/VoiceFinalizationPolicy.h"

#include "textcore/RawValueCoding.h"

namespace kiv {
namespace {

constexpr std::array<VoiceFinalizationPlan, 4> kPlans = {
    VoiceFinalizationPlan::immediateDeterministic, VoiceFinalizationPlan::awaitPolish,
    VoiceFinalizationPlan::awaitTranslation, VoiceFinalizationPlan::awaitPolishAndTranslation};

}  // namespace

std::string_view rawValue(VoiceFinalizationPlan plan) {
  switch (plan) {
    case VoiceFinalizationPlan::immediateDeterministic: return "immediateDeterministic";
    case VoiceFinalizationPlan::awaitPolish: return "awaitPolish";
    case VoiceFinalizationPlan::awaitTranslation: return "awaitTranslation";
    case VoiceFinalizationPlan::awaitPolishAndTranslation: return "awaitPolishAndTranslation";
  }
  return "immediateDeterministic";
}

std::optional<VoiceFinalizationPlan> voiceFinalizationPlanFromRaw(std::string_view raw) {
  return caseWithRawValue(kPlans, raw);
}

bool waitsForGenerativeModel(VoiceFinalizationPlan plan) {
  return plan != VoiceFinalizationPlan::immediateDeterministic;
}

VoiceFinalizationPlan VoiceFinalizationPolicy::plan(VoiceFidelityMode fidelityMode, bool translationRequested) {
  const std::size_t index = (fidelityMode == VoiceFidelityMode::polished ? 1 : 0) + (translationRequested ? 2 : 0);
  return kPlans[index];
}

}  // namespace kiv
