// The record of what the text pipeline handed on to finalization and the model steps, kept so
// tests can see it.
#include "KivVeskVoice/Session/VoiceAppModel.h"

namespace kiv {

void VoiceAppModel::recordHandOff(HandOff handOff) {
  // Only the latest few are kept: the record must not grow with every session.
  constexpr std::size_t kRecordedHandOffs = 8;
  if (handOffs_.size() == kRecordedHandOffs) handOffs_.erase(handOffs_.begin());
  handOffs_.push_back(std::move(handOff));
}

}  // namespace kiv
