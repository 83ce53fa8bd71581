#pragma once
// What is known about the local language model file on disk. No operation of its manager
// enters `Checking`: every check is announced as `Verifying`.
#include "KivVeskVoice/ModelFiles/ModelFileState.h"

namespace kiv {

using GemmaModelState = ModelFileState;

}  // namespace kiv
