#pragma once
// The main window's and the tray panel's inputs, read from the controller's surface in one go.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Shell/VoiceContentModel.h"
#include "KivVeskVoice/Shell/VoiceMenuBarContentModel.h"

namespace kiv {

// One reading of everything the main window's rules look at.
VoiceContentInputs contentInputs(const VoiceAppControlling& model);
// One reading of everything the tray icon's panel looks at.
VoiceMenuBarInputs menuBarInputs(const VoiceAppControlling& model);

}  // namespace kiv
