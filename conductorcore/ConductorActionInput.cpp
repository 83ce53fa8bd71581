#include "conductorcore/ConductorActionInput.h"

#include "common/TextUnits.h"
#include "conductorcore/ConductorValidation.h"

namespace kiv {

std::string_view rawValue(ConductorActionInputSource) { return "selectedText"; }

std::optional<ConductorActionInputSource> conductorActionInputSourceFromRaw(std::string_view raw) {
  if (raw == "selectedText") return ConductorActionInputSource::selectedText;
  return std::nullopt;
}

std::expected<ConductorActionInput, ConductorActionPlanError> ConductorActionInput::make(
    ConductorActionInputSource source, std::string text) {
  if (text.empty() || text.size() > maximumUTF8ByteCount)
    return std::unexpected(ConductorActionPlanError::invalidInput);
  // Text that is not UTF-8 could not be handed on or hashed faithfully.
  if (!isValidUtf8(text)) return std::unexpected(ConductorActionPlanError::invalidInput);
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decodeScalar(text, pos);
    if (c != U'\t' && c != U'\n' && ConductorValidation::isUnsafeScalar(c))
      return std::unexpected(ConductorActionPlanError::invalidInput);
  }
  return ConductorActionInput(source, std::move(text));
}

Json ConductorActionInput::toJson() const {
  return Json::object({{"source", std::string(rawValue(source_))}, {"text", text_}});
}

ConductorDecoded<ConductorActionInput> ConductorActionInput::fromJson(const Json& json) {
  namespace cc = conductor_coding;
  auto rawSource = cc::string(json, "source");
  if (!rawSource) return std::unexpected(rawSource.error());
  auto source = conductorActionInputSourceFromRaw(*rawSource);
  if (!source)
    return cc::dataCorrupted("Cannot initialize ConductorActionInputSource from invalid value " + *rawSource);
  auto text = cc::string(json, "text");
  if (!text) return std::unexpected(text.error());
  return ConductorActionInput(*source, std::move(*text));
}

}  // namespace kiv
