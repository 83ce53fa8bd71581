#include "KivVeskVoice/ConductorBackends/SystemOutputAudioError.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

// Worded by the user's table, which names this desktop's sound server.
std::string SystemOutputAudioError::errorDescription() const {
  using E = SystemOutputAudioError;
  return std::visit(
      [](const auto& error) -> std::string {
        using T = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<T, E::MalformedProperty>) {
          return VoiceL10n::lookup("Core Audio returned malformed output-control data.");
        } else if constexpr (std::is_same_v<T, E::InvalidVolumeValue>) {
          return VoiceL10n::lookup("Core Audio returned an invalid output-volume value.");
        } else if constexpr (std::is_same_v<T, E::CoreAudioFailure>) {
          // The status is logged where the failure is made.
          return VoiceL10n::lookup("The sound server did not let KivVoice read or change the output volume.");
        } else if constexpr (std::is_same_v<T, E::ChannelTransactionFailed>) {
          return VoiceL10n::lookup(error.rollbackSucceeded
                                       ? "The per-channel output update failed and the previous values were restored."
                                       : "The per-channel output update failed and could not be fully restored.");
        } else if constexpr (std::is_same_v<T, E::NoDefaultOutputDevice>) {
          return VoiceL10n::lookup("No default audio output device is available.");
        } else if constexpr (std::is_same_v<T, E::UnsupportedVolumeControl>) {
          return VoiceL10n::lookup("The current output device does not expose a writable volume control.");
        } else {
          return VoiceL10n::lookup("The current output device does not expose a writable mute control.");
        }
      },
      value);
}

}  // namespace kiv
