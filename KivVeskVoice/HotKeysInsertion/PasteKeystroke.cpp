#include "KivVeskVoice/HotKeysInsertion/PasteKeystroke.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace kiv {

namespace {

// Window classes as the programs set them, in lower case; on Wayland, where the compositor tells
// the application id instead, those of the same terminals.
constexpr std::array<std::string_view, 7> selectionTerminals{"xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode",
                                                              "aterm", "eterm"};
constexpr std::array<std::string_view, 26> clipboardTerminals{
    "gnome-terminal", "gnome-terminal-server", "konsole",        "xfce4-terminal", "mate-terminal",
    "tilix",          "terminator",            "lxterminal",     "qterminal",      "kitty",
    "alacritty",      "foot",                  "footclient",     "sakura",         "guake",
    "tilda",          "terminology",           "org.wezfurlong.wezterm", "kgx", "org.gnome.console",
    "st-256color",    "deepin-terminal",       "org.kde.konsole", "yakuake",        "org.kde.yakuake",
    "org.gnome.terminal"};

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& classes, const std::string& name) {
  return std::find(classes.begin(), classes.end(), name) != classes.end();
}

}  // namespace

PasteKeystroke pasteKeystroke(const std::optional<std::string>& windowClass) {
  if (!windowClass) return PasteKeystroke::commandV;
  const std::string name = lowered(*windowClass);
  if (listed(selectionTerminals, name)) return PasteKeystroke::shiftInsertFromSelection;
  if (listed(clipboardTerminals, name)) return PasteKeystroke::commandShiftV;
  return PasteKeystroke::commandV;
}

}  // namespace kiv
