#pragma once
// The small argument of a read-only action (a file name, a place, a search query) and the
// intent that pairs it with the kind it belongs to.
#include "conductorcore/ConductorActionKind.h"

#include <array>
#include <variant>

namespace kiv {

enum class ConductorWebSearchMode { fact, news, general };
namespace ConductorWebSearchModes {
inline constexpr std::array<ConductorWebSearchMode, 3> allCases = {
    ConductorWebSearchMode::fact, ConductorWebSearchMode::news, ConductorWebSearchMode::general};
}
std::string_view rawValue(ConductorWebSearchMode mode);
std::optional<ConductorWebSearchMode> conductorWebSearchModeFromRaw(std::string_view raw);

struct ConductorReadQueryPayload {
  struct LocalFiles {
    std::string query;
    int maximumResults = 0;
    friend bool operator==(const LocalFiles&, const LocalFiles&) = default;
  };
  struct Weather {
    std::string place;
    friend bool operator==(const Weather&, const Weather&) = default;
  };
  struct SongIdentification {
    friend bool operator==(const SongIdentification&, const SongIdentification&) = default;
  };
  struct Web {
    std::string query;
    ConductorWebSearchMode mode;
    friend bool operator==(const Web&, const Web&) = default;
  };

  static constexpr std::size_t maximumLocalFileQueryScalars = 128;
  static constexpr std::size_t maximumWeatherPlaceScalars = 80;
  static constexpr std::size_t maximumWebQueryScalars = 200;
  static constexpr int maximumLocalFileResults = 10;

  std::variant<LocalFiles, Weather, SongIdentification, Web> value;

  ConductorReadQueryPayload(LocalFiles v) : value(std::move(v)) {}          // NOLINT
  ConductorReadQueryPayload(Weather v) : value(std::move(v)) {}             // NOLINT
  ConductorReadQueryPayload(SongIdentification v) : value(std::move(v)) {}  // NOLINT
  ConductorReadQueryPayload(Web v) : value(std::move(v)) {}                 // NOLINT

  ConductorActionKind actionKind() const;
  bool isValid() const;
  std::string_view caseName() const;

  Json toJson() const;
  static ConductorDecoded<ConductorReadQueryPayload> fromJson(const Json& json);

  friend bool operator==(const ConductorReadQueryPayload&, const ConductorReadQueryPayload&) = default;
};

class ConductorReadQueryIntent {
 public:
  explicit ConductorReadQueryIntent(ConductorReadQueryPayload payload)
      : actionKind_(payload.actionKind()), payload_(std::move(payload)) {}

  const ConductorActionKind& actionKind() const { return actionKind_; }
  const ConductorReadQueryPayload& payload() const { return payload_; }

  friend bool operator==(const ConductorReadQueryIntent&, const ConductorReadQueryIntent&) = default;

 private:
  ConductorActionKind actionKind_;
  ConductorReadQueryPayload payload_;
};

}  // namespace kiv
