#pragma once
// What is known about one Whisper model on disk.
#include "KivVeskVoice/ModelFiles/ModelFileState.h"

namespace kiv {

using WhisperModelState = ModelFileState;

}  // namespace kiv
