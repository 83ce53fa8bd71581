#pragma once
// The installed program's commands. The program's own: the installed launcher (<prefix>/bin/kivvoice,
// a link to <prefix>/lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice) when it leads to this
// very executable, else the executable's own absolute path (a copy run from where it was built).
#include <filesystem>

namespace kiv {

std::filesystem::path launcherForExecutable(const std::filesystem::path& executable);

// The command a desktop key binding should run to hand a key to the program: the key sender
// beside `executable` (KivVoiceKey), named by its installed link (<prefix>/bin/kivvoice-key) when
// that leads to it, else by its own absolute path; the launcher above when no sender is there.
std::filesystem::path keySenderForExecutable(const std::filesystem::path& executable);

}  // namespace kiv
