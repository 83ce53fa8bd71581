#include "KivVeskVoice/ConductorPresentation/ConductorActionLensPresentation.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string ConductorActionLensPresentation::title(const ConductorActionDefinition& definition) {
  switch (definition.kind().kindCase()) {
    case ConductorActionKind::Case::runShortcut:
      return VoiceL10n::format("Voice Routine");
    case ConductorActionKind::Case::runShortcutWithSelectedText:
      return VoiceL10n::format("Context Routine");
    default:
      // A catalog title is text, not a format: a "%" in it stays as it is.
      return VoiceL10n::lookup(definition.title());
  }
}

std::string ConductorActionLensPresentation::title(const ConductorActionReceipt& receipt) {
  const std::string& id = receipt.actionID();
  if (id.starts_with("shortcut.")) return VoiceL10n::format("Voice Routine");
  if (id.starts_with("context.")) return VoiceL10n::format("Context Routine");
  return VoiceL10n::lookup(receipt.actionTitle());
}

}  // namespace kiv
