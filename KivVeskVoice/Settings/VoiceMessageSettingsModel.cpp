#include "KivVeskVoice/Settings/VoiceMessageSettingsModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

const char* optionTitle(VoiceMessageStyle style) {
  switch (style) {
    case VoiceMessageStyle::unchanged:
      return "Keep current style";
    case VoiceMessageStyle::chat:
      return "Chat \u00B7 short lines";
    case VoiceMessageStyle::business:
      return "Business \u00B7 polite";
  }
  return "Keep current style";
}

}  // namespace

bool VoiceMessageSettingsModel::showsPolishedHint(VoiceMessageStyle style, VoiceFidelityMode fidelity) {
  return style != VoiceMessageStyle::unchanged && fidelity != VoiceFidelityMode::polished;
}

VoiceMessageSettingsModel VoiceMessageSettingsModel::make(const Inputs& in) {
  VoiceMessageSettingsModel m;
  m.heading = VoiceL10n::format("Message style & emoji");
  m.pickerTitle = VoiceL10n::format("Message style");
  for (auto style : VoiceMessageStyles::allCases) m.options.push_back({style, VoiceL10n::format(optionTitle(style))});
  m.messageStyle = in.messageStyle;
  m.lineOnlyTitle = VoiceL10n::format("Apply message style only in LINE for Mac");
  m.messageStyleLineOnly = in.messageStyleLineOnly;
  m.styleNote = VoiceL10n::format(
      "Chat uses line breaks instead of Japanese full stops. Tone changes require Polished mode and an available "
      "local AI model. No messages are sent automatically.");
  if (showsPolishedHint(in.messageStyle, in.fidelityMode)) {
    m.polishedHint = PolishedHint{
        VoiceL10n::format("Use Polished for tone changes"),
        VoiceL10n::format("Polished can take longer. Keep Clean for fast formatting without AI rewriting.")};
  }
  m.emojiTitle = VoiceL10n::format("Enable explicit Japanese emoji commands");
  m.emojiCommandsEnabled = in.emojiCommandsEnabled;
  m.emojiNote = VoiceL10n::format(
      "End with \u7B11\u9854\u306E\u7D75\u6587\u5B57 \u2192 \U0001F60A, \u30CF\u30FC\u30C8\u306E\u7D75\u6587\u5B57 "
      "\u2192 \u2764\uFE0F, \u62CD\u624B\u306E\u7D75\u6587\u5B57 \u2192 \U0001F44F, "
      "\u304A\u8F9E\u5100\u306E\u7D75\u6587\u5B57 \u2192 \U0001F647, "
      "\u30B5\u30E0\u30BA\u30A2\u30C3\u30D7\u306E\u7D75\u6587\u5B57 \u2192 \U0001F44D, "
      "\u6D99\u306E\u7D75\u6587\u5B57 \u2192 \U0001F622, \u304A\u795D\u3044\u306E\u7D75\u6587\u5B57 \u2192 "
      "\U0001F389, \u30AD\u30E9\u30AD\u30E9\u306E\u7D75\u6587\u5B57 \u2192 \u2728. Works independently of the "
      "LINE-only setting. No automatic emoji or LINE stickers.");
  m.isEnabled = !in.isBusy;
  return m;
}

}  // namespace kiv
