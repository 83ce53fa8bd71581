#pragma once
// When the session controller prepares the local language model ahead of a session: whenever
// the session may need it.
#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"
#include "textcore/VoiceFidelityMode.h"

namespace kiv {

struct GemmaPrewarmPolicy {
  GemmaPrewarmPolicy() = delete;
  // True for a Conductor command, a polished dictation or a requested translation; false only
  // for a raw or clean dictation without translation.
  static bool shouldPrepare(VoiceInteractionMode mode, VoiceFidelityMode fidelity, bool translationRequested) {
    return mode == VoiceInteractionMode::conductor || fidelity == VoiceFidelityMode::polished || translationRequested;
  }
};

}  // namespace kiv
