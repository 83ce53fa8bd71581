#include "KivVeskVoice/KivVeskVoiceApp/SettingsSaveFailure.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

std::string settingsSaveFailureText(const FileError& error, const std::filesystem::path& folder) {
  if (error.isDiskFull())
    return VoiceL10n::format(
        "There is not enough disk space to save your settings in %@. Free up space on your Mac; your changes are "
        "kept and saved with the next one.",
        folder.string());
  return VoiceL10n::format(
      "Your settings could not be saved in %@: %@. Your changes are kept and saved with the next one.",
      folder.string(), error.description());
}

}  // namespace kiv
