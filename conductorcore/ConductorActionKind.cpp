#include "conductorcore/ConductorActionKind.h"

namespace kiv {
namespace {

constexpr std::array<std::string_view, 10> caseNames = {"openApplication",  "openHTTPSURL",
                                                        "runShortcut",      "runShortcutWithSelectedText",
                                                        "systemAudio",      "createCalendarEvent",
                                                        "searchLocalFiles", "queryWeather",
                                                        "identifySong",     "searchWeb"};

constexpr std::array<std::string_view, 5> audioRawValues = {"volumeUp10", "volumeDown10", "mute", "unmute",
                                                            "toggleMute"};

}  // namespace

int rawValue(ConductorActionRisk risk) { return static_cast<int>(risk); }

std::optional<ConductorActionRisk> conductorActionRiskFromRaw(long long raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<ConductorActionRisk>(raw);
}

std::string_view rawValue(ConductorSystemAudioCommand command) {
  return audioRawValues[static_cast<std::size_t>(command)];
}

std::optional<ConductorSystemAudioCommand> conductorSystemAudioCommandFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<ConductorSystemAudioCommand>(audioRawValues, raw);
}

std::string_view ConductorActionKind::caseName() const { return caseNames[value.index()]; }

bool ConductorActionKind::isReadQuery() const {
  switch (kindCase()) {
    case Case::searchLocalFiles:
    case Case::queryWeather:
    case Case::identifySong:
    case Case::searchWeb:
      return true;
    default:
      return false;
  }
}

Json ConductorActionKind::toJson() const {
  Json payload = Json::object();
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, OpenApplication>) {
          payload["bundleIdentifier"] = c.bundleIdentifier;
        } else if constexpr (std::is_same_v<T, OpenHTTPSURL>) {
          payload["_0"] = c.address;
        } else if constexpr (std::is_same_v<T, RunShortcut> || std::is_same_v<T, RunShortcutWithSelectedText>) {
          payload["name"] = c.name;
        } else if constexpr (std::is_same_v<T, SystemAudio>) {
          payload["command"] = std::string(rawValue(c.command));
        }
      },
      value);
  return Json::object({{std::string(caseName()), std::move(payload)}});
}

ConductorDecoded<ConductorActionKind> ConductorActionKind::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  auto key = cc::singleCaseKey(json, caseNames);
  if (!key) return std::unexpected(key.error());
  const Json& payload = json.at(*key);
  if (auto ok = cc::requireObject(payload); !ok) return std::unexpected(ok.error());
  std::size_t index = 0;
  while (caseNames[index] != *key) ++index;
  switch (static_cast<Case>(index)) {
    case Case::openApplication: {
      auto s = cc::string(payload, "bundleIdentifier");
      if (!s) return std::unexpected(s.error());
      return ConductorActionKind(OpenApplication{*s});
    }
    case Case::openHTTPSURL: {
      auto s = cc::string(payload, "_0");
      if (!s) return std::unexpected(s.error());
      return ConductorActionKind(OpenHTTPSURL{*s});
    }
    case Case::runShortcut:
    case Case::runShortcutWithSelectedText: {
      auto s = cc::string(payload, "name");
      if (!s) return std::unexpected(s.error());
      if (index == static_cast<std::size_t>(Case::runShortcut)) return ConductorActionKind(RunShortcut{*s});
      return ConductorActionKind(RunShortcutWithSelectedText{*s});
    }
    case Case::systemAudio: {
      auto s = cc::string(payload, "command");
      if (!s) return std::unexpected(s.error());
      auto command = conductorSystemAudioCommandFromRaw(*s);
      if (!command) return cc::dataCorrupted("Cannot initialize ConductorSystemAudioCommand from invalid value " + *s);
      return ConductorActionKind(SystemAudio{*command});
    }
    case Case::createCalendarEvent:
      return ConductorActionKind(CreateCalendarEvent{});
    case Case::searchLocalFiles:
      return ConductorActionKind(SearchLocalFiles{});
    case Case::queryWeather:
      return ConductorActionKind(QueryWeather{});
    case Case::identifySong:
      return ConductorActionKind(IdentifySong{});
    case Case::searchWeb:
      return ConductorActionKind(SearchWeb{});
  }
  return cc::dataCorrupted("Unknown action kind.");
}

}  // namespace kiv
