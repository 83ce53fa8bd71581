#pragma once
// The keys that may hold Conductor where PC keyboards send nothing for fn (X11, where the
// program listens for the key itself): ordinary keys few applications use, by their X keysym
// names, each with the name the settings show.
#include <array>
#include <string>
#include <string_view>

namespace kiv {

struct ConductorKeyChoice {
  std::string_view keysym;
  std::string_view title;  // English, looked up in the "Localizable" table when shown
};

namespace ConductorKeyChoices {
inline constexpr std::array<ConductorKeyChoice, 6> all = {{
    {"Menu", "Menu"},
    {"Super_R", "Right Super"},
    {"Alt_R", "Right Alt"},
    {"Pause", "Pause"},
    {"Scroll_Lock", "Scroll Lock"},
    {"Insert", "Insert"},
}};

bool contains(std::string_view keysym);
// The key's name as the windows show it: the choice's title in the user's language, or the
// keysym name itself for a key stored by hand that is not among the choices.
std::string displayName(std::string_view keysym);
}  // namespace ConductorKeyChoices

}  // namespace kiv
