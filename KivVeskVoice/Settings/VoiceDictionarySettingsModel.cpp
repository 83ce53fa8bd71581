#include "KivVeskVoice/Settings/VoiceDictionarySettingsModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

VoiceDictionarySettingsModel VoiceDictionarySettingsModel::make(bool isBusy) {
  VoiceDictionarySettingsModel m;
  m.title = VoiceL10n::format("Vocabulary & style");
  m.subtitle =
      VoiceL10n::format("Teach recognition your vocabulary, define exact replacements, and guide Polished formatting.");
  if (isBusy) {
    m.lockBadge = LockBadge{VoiceL10n::format("Editing locked while dictating"), "lock.fill",
                            VoiceL10n::format("Dictionary editing is unavailable while dictation is active.")};
  }
  m.cards = {{
      {VoiceDictionaryText::recognitionTerms,
       {VoiceL10n::format("Recognition terms"),
        VoiceL10n::format("Add one name or technical term per line. Up to 100 terms are supplied only to the active "
                          "request when on-device recognition is required."),
        "waveform.badge.plus", VoiceL10n::format("Recognition only"), VoiceL10n::format("KivVoice\nAirPods\nAVAudioEngine"),
        VoiceL10n::format("Each term is bounded to 64 Unicode scalars; stored text is capped at 8,192."), 8192},
       VoiceColor::cyan,
       isBusy},
      {VoiceDictionaryText::replacementRules,
       {VoiceL10n::format("Replacement rules"),
        VoiceL10n::format("Enter one explicit replacement per line using spoken => written. Only replacements you "
                          "define are applied."),
        "arrow.left.arrow.right", VoiceL10n::format("Explicit \u00B7 deterministic"),
        VoiceL10n::format("kiv voice => KivVoice\near pods => AirPods"),
        VoiceL10n::format("Use => between each spoken and written form. Stored text is capped at 8,192 Unicode scalars."),
        8192},
       VoiceColor::purple,
       isBusy},
      {VoiceDictionaryText::customInstructions,
       {VoiceL10n::format("Custom instructions"),
        VoiceL10n::format("Formatting and style guidance is used only by Polished with Apple\u2019s on-device language "
                          "model. Meaning-changing output is rejected by Meaning Lock."),
        "text.badge.star", VoiceL10n::format("Polished \u00B7 on-device"),
        VoiceL10n::format("Use concise business Japanese.\nKeep headings short and product names unchanged."),
        VoiceL10n::format("Instructions are bounded to 2,000 Unicode scalars and cannot override Meaning Lock."), 2000},
       VoiceColor::indigo,
       isBusy},
  }};
  return m;
}

}  // namespace kiv
