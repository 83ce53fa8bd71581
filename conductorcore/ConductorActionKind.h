#pragma once
// What an action does: the ten kinds of the closed vocabulary, the declared risks and the
// system audio commands.
#include "conductorcore/ConductorCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv {

enum class ConductorActionRisk { low, medium, high };

namespace ConductorActionRisks {
inline constexpr std::array<ConductorActionRisk, 3> allCases = {ConductorActionRisk::low, ConductorActionRisk::medium,
                                                                ConductorActionRisk::high};
}
int rawValue(ConductorActionRisk risk);
// Exactly 0, 1 and 2.
std::optional<ConductorActionRisk> conductorActionRiskFromRaw(long long raw);

enum class ConductorSystemAudioCommand { volumeUp10, volumeDown10, mute, unmute, toggleMute };
std::string_view rawValue(ConductorSystemAudioCommand command);
// Exactly the five case names, letter case included.
std::optional<ConductorSystemAudioCommand> conductorSystemAudioCommandFromRaw(std::string_view raw);

struct ConductorActionKind {
  struct OpenApplication {
    std::string bundleIdentifier;
    friend bool operator==(const OpenApplication&, const OpenApplication&) = default;
  };
  struct OpenHTTPSURL {
    std::string address;  // written under the key "_0"
    friend bool operator==(const OpenHTTPSURL&, const OpenHTTPSURL&) = default;
  };
  struct RunShortcut {
    std::string name;
    friend bool operator==(const RunShortcut&, const RunShortcut&) = default;
  };
  struct RunShortcutWithSelectedText {
    std::string name;
    friend bool operator==(const RunShortcutWithSelectedText&, const RunShortcutWithSelectedText&) = default;
  };
  struct SystemAudio {
    ConductorSystemAudioCommand command;
    friend bool operator==(const SystemAudio&, const SystemAudio&) = default;
  };
  struct CreateCalendarEvent {
    friend bool operator==(const CreateCalendarEvent&, const CreateCalendarEvent&) = default;
  };
  struct SearchLocalFiles {
    friend bool operator==(const SearchLocalFiles&, const SearchLocalFiles&) = default;
  };
  struct QueryWeather {
    friend bool operator==(const QueryWeather&, const QueryWeather&) = default;
  };
  struct IdentifySong {
    friend bool operator==(const IdentifySong&, const IdentifySong&) = default;
  };
  struct SearchWeb {
    friend bool operator==(const SearchWeb&, const SearchWeb&) = default;
  };

  // Declaration order of the cases; `Case` follows it.
  using Value = std::variant<OpenApplication, OpenHTTPSURL, RunShortcut, RunShortcutWithSelectedText, SystemAudio,
                             CreateCalendarEvent, SearchLocalFiles, QueryWeather, IdentifySong, SearchWeb>;
  enum class Case {
    openApplication,
    openHTTPSURL,
    runShortcut,
    runShortcutWithSelectedText,
    systemAudio,
    createCalendarEvent,
    searchLocalFiles,
    queryWeather,
    identifySong,
    searchWeb
  };

  Value value;

  ConductorActionKind(Value v) : value(std::move(v)) {}  // NOLINT: a kind is its case
  template <class C>
  requires std::is_constructible_v<Value, C> ConductorActionKind(C c) : value(std::move(c)) {}  // NOLINT

  Case kindCase() const { return static_cast<Case>(value.index()); }
  std::string_view caseName() const;
  // The four kinds that only read (files, weather, song, web).
  bool isReadQuery() const;

  Json toJson() const;
  static ConductorDecoded<ConductorActionKind> fromJson(const Json& json);

  friend bool operator==(const ConductorActionKind&, const ConductorActionKind&) = default;
};

}  // namespace kiv
