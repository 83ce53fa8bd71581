#pragma once
// The test program's private desktop (an X server and a session bus, the XDG folders in a
// private temporary folder) and its one QApplication on it (Qt's X11 platform). Made before
// the first test, removed after the last.
#include "testsupport/XvfbServer.h"

#include <cstddef>
#include <filesystem>
#include <string>

class QImage;

namespace kiv::testing {

// The server's display, such as ":1234"; empty when Xvfb could not start.
const std::string& xvfbDisplay();
// The private folder that the XDG variables point into.
const std::filesystem::path& privateFolder();
// Where the screenshots go (under build/).
std::filesystem::path screenshotFolder();
// The colours of every other pixel of every other row: a blank window gives one or two, a
// drawn card many.
std::size_t distinctColours(const QImage& image);

}  // namespace kiv::testing
