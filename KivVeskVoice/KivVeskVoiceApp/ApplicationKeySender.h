#pragma once
// The sending side of a key option: the launch a desktop key binding runs hands its key to the
// running instance and ends. Both the program and the small key sender the bindings name run it.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"
#include "platform/AppPaths.h"

#include <string>

namespace kiv {

// Hands `command` to the running instance and waits for it to apply the key; the exit status
// (0 applied, 1 not). A desktop key binding runs this with nobody reading its terminal, so a
// failure also shows as a desktop notification then, worded by the user's "Localizable" table.
int sendKeyToRunningInstance(const ApplicationKeyCommand& command);

// Why the fallback runtime folder (where no XDG_RUNTIME_DIR is set) cannot be used, naming the
// folder and, when another user made it first, that user; worded by the user's table.
std::string runtimeFolderRefusalText(const AppPaths::TemporaryFolderRefusal& refusal);

}  // namespace kiv
