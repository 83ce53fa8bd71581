#include "KivVeskVoice/SharedViews/VoiceTextPreferenceSectionModel.h"

#include "common/TextUnits.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceTextPreferenceSectionModel VoiceTextPreferenceSectionModel::make(std::string_view text,
                                                                      std::int64_t maximumScalars, bool isDisabled) {
  const auto count = static_cast<std::int64_t>(scalarCount(text));
  return {
      VoiceL10n::format("%d / %d scalars", count, maximumScalars),
      VoiceL10n::format("%d of %d Unicode scalars used", count, maximumScalars),
      text.empty(),
      !isDisabled,
  };
}

}  // namespace kiv
