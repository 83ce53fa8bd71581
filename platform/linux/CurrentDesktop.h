#pragma once
// Which desktop the session runs, as XDG_CURRENT_DESKTOP names it: a list split at colons
// ("ubuntu:GNOME", "KDE"), compared without regard to case.
#include <string_view>

namespace kiv {

bool desktopListNames(std::string_view list, std::string_view desktop);
// Over this process's XDG_CURRENT_DESKTOP.
bool currentDesktopIs(std::string_view desktop);

}  // namespace kiv
