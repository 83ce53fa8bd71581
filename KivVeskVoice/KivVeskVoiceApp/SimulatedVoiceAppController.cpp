#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"

#include <algorithm>

namespace kiv {

int SimulatedVoiceAppController::count(const std::string& operation) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), operation));
}

}  // namespace kiv
