#pragma once
// The text an action is given to work on: the text the user had selected.
#include "conductorcore/ConductorActionPlanError.h"
#include "conductorcore/ConductorCoding.h"

#include <expected>
#include <string>

namespace kiv {

enum class ConductorActionInputSource { selectedText };
std::string_view rawValue(ConductorActionInputSource source);
std::optional<ConductorActionInputSource> conductorActionInputSourceFromRaw(std::string_view raw);

class ConductorActionInput {
 public:
  static constexpr std::size_t maximumUTF8ByteCount = 8192;

  // Refuses with invalidInput: empty text, more than 8192 UTF-8 bytes, or a control, format or
  // bidirectional character other than tab and line feed. The text is kept exactly as passed.
  static std::expected<ConductorActionInput, ConductorActionPlanError> make(ConductorActionInputSource source,
                                                                            std::string text);

  ConductorActionInputSource source() const { return source_; }
  const std::string& text() const { return text_; }

  Json toJson() const;
  static ConductorDecoded<ConductorActionInput> fromJson(const Json& json);

  friend bool operator==(const ConductorActionInput&, const ConductorActionInput&) = default;

 private:
  ConductorActionInput(ConductorActionInputSource source, std::string text) : source_(source), text_(std::move(text)) {}
  ConductorActionInputSource source_;
  std::string text_;
};

}  // namespace kiv
