#pragma once
// The command a desktop key binding should run: the installed launcher (<prefix>/bin/kivvoice,
// a link to <prefix>/lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice) when it leads to this
// very executable, else the executable's own absolute path (a copy run from where it was built).
#include <filesystem>

namespace kiv {

std::filesystem::path launcherForExecutable(const std::filesystem::path& executable);

}  // namespace kiv
