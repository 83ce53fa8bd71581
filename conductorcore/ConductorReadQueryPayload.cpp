#include "conductorcore/ConductorReadQueryPayload.h"

#include "common/TextUnits.h"
#include "conductorcore/ConductorValidation.h"

namespace kiv {
namespace {

constexpr std::array<std::string_view, 3> modeRawValues = {"fact", "news", "general"};
constexpr std::array<std::string_view, 4> readQueryCaseNames = {"localFiles", "weather", "songIdentification", "web"};

// Untrimmed, safe, and within the limit: the text must already be in its trimmed form.
bool isTrimmedSafeText(const std::string& text, std::size_t maximumScalars) {
  return ConductorValidation::isSafeDisplayText(text, maximumScalars) && ConductorValidation::trimmed(text) == text;
}

bool containsAnyScalar(std::string_view text, std::u32string_view forbidden) {
  for (std::size_t pos = 0; pos < text.size();)
    if (forbidden.find(decodeScalar(text, pos)) != std::u32string_view::npos) return true;
  return false;
}

}  // namespace

std::string_view rawValue(ConductorWebSearchMode mode) { return modeRawValues[static_cast<std::size_t>(mode)]; }

std::optional<ConductorWebSearchMode> conductorWebSearchModeFromRaw(std::string_view raw) {
  return conductor_coding::caseFromRaw<ConductorWebSearchMode>(modeRawValues, raw);
}

std::string_view ConductorReadQueryPayload::caseName() const { return readQueryCaseNames[value.index()]; }

ConductorActionKind ConductorReadQueryPayload::actionKind() const {
  using K = ConductorActionKind;
  switch (value.index()) {
    case 0:
      return K::SearchLocalFiles{};
    case 1:
      return K::QueryWeather{};
    case 2:
      return K::IdentifySong{};
    default:
      return K::SearchWeb{};
  }
}

bool ConductorReadQueryPayload::isValid() const {
  return std::visit(
      [](const auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SongIdentification>) {
          return true;
        } else if constexpr (std::is_same_v<T, Web>) {
          return isTrimmedSafeText(c.query, maximumWebQueryScalars) &&
                 !ConductorValidation::containsCaseInsensitive(c.query, "javascript:") &&
                 !ConductorValidation::containsCaseInsensitive(c.query, "file://");
        } else if constexpr (std::is_same_v<T, Weather>) {
          return isTrimmedSafeText(c.place, maximumWeatherPlaceScalars) && c.place.find("://") == std::string::npos &&
                 !containsAnyScalar(c.place, U"/\\`$<>{}[]");
        } else {
          return isTrimmedSafeText(c.query, maximumLocalFileQueryScalars) && c.maximumResults >= 1 &&
                 c.maximumResults <= maximumLocalFileResults && c.query.find("..") == std::string::npos &&
                 !containsAnyScalar(c.query, U"/\\:*?\"<>|`$(){}[]");
        }
      },
      value);
}

Json ConductorReadQueryPayload::toJson() const {
  Json fields = Json::object();
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LocalFiles>) {
          fields["query"] = c.query;
          fields["maximumResults"] = c.maximumResults;
        } else if constexpr (std::is_same_v<T, Weather>) {
          fields["place"] = c.place;
        } else if constexpr (std::is_same_v<T, Web>) {
          fields["query"] = c.query;
          fields["mode"] = std::string(rawValue(c.mode));
        }
      },
      value);
  return Json::object({{std::string(caseName()), std::move(fields)}});
}

ConductorDecoded<ConductorReadQueryPayload> ConductorReadQueryPayload::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  auto key = cc::singleCaseKey(json, readQueryCaseNames);
  if (!key) return std::unexpected(key.error());
  const Json& fields = json.at(*key);
  if (auto ok = cc::requireObject(fields); !ok) return std::unexpected(ok.error());
  if (*key == "songIdentification") return ConductorReadQueryPayload(SongIdentification{});
  if (*key == "weather") {
    auto place = cc::string(fields, "place");
    if (!place) return std::unexpected(place.error());
    return ConductorReadQueryPayload(Weather{std::move(*place)});
  }
  auto query = cc::string(fields, "query");
  if (!query) return std::unexpected(query.error());
  if (*key == "localFiles") {
    auto count = cc::integer(fields, "maximumResults");
    if (!count) return std::unexpected(count.error());
    if (*count < INT32_MIN || *count > INT32_MAX) return cc::dataCorrupted("maximumResults does not fit.");
    return ConductorReadQueryPayload(LocalFiles{std::move(*query), static_cast<int>(*count)});
  }
  auto rawMode = cc::string(fields, "mode");
  if (!rawMode) return std::unexpected(rawMode.error());
  auto mode = conductorWebSearchModeFromRaw(*rawMode);
  if (!mode) return cc::dataCorrupted("Cannot initialize ConductorWebSearchMode from invalid value " + *rawMode);
  return ConductorReadQueryPayload(Web{std::move(*query), *mode});
}

}  // namespace kiv
