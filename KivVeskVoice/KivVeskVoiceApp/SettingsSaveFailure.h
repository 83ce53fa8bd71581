#pragma once
// What the user is told when the preferences file could not be written: the disk that is full,
// or the system's reason. The changes stay in memory and go out with the next save, so the
// sentence says they are kept.
#include "common/FileError.h"

#include <filesystem>
#include <string>

namespace kiv {

// Through the "Localizable" table; `folder` is the preferences folder.
std::string settingsSaveFailureText(const FileError& error, const std::filesystem::path& folder);

}  // namespace kiv
