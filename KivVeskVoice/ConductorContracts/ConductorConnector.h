#pragma once
// The names a receipt gives to whoever carried out an action, or to the lock that stopped it.
// The executor writes exactly these, and the coordinator holds every receipt against them.
#include <string_view>

namespace kiv::ConductorConnector {

inline constexpr std::string_view intentLock = "Intent Lock";  // a guard refused
inline constexpr std::string_view workspace = "NSWorkspace";   // applications and websites
inline constexpr std::string_view shortcuts = "KivVoice Commands";  // the user's own commands
inline constexpr std::string_view coreAudio = "Core Audio";
inline constexpr std::string_view eventKit = "EventKit";
inline constexpr std::string_view fileSearch = "NSWorkspace Spotlight";
inline constexpr std::string_view weatherKit = "WeatherKit";
inline constexpr std::string_view metNorway = "MET Norway";
inline constexpr std::string_view shazamKit = "ShazamKit";
inline constexpr std::string_view wikimedia = "Wikimedia";      // fact lookups
inline constexpr std::string_view gdelt = "GDELT";              // news
inline constexpr std::string_view braveSearch = "Brave Search";  // general web search
inline constexpr std::string_view webSearchHandoff = "NSWorkspace Web Search";  // handed to the browser

}  // namespace kiv::ConductorConnector
