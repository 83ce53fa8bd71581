#include "KivVeskVoice/Whisper/WhisperModelManagerError.h"

#include "common/ByteCountFormat.h"
#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

std::string WhisperModelManagerError::errorDescription() const {
  using E = WhisperModelManagerError;
  return std::visit(
      Overloaded{
          [](const E::InsufficientDiskSpace& e) {
            return VoiceL10n::format("Not enough free space. %@ is required; %@ is available.",
                                     formatByteCount(e.required), formatByteCount(e.available));
          },
          [](const E::InvalidFileSize& e) {
            return VoiceL10n::format("The downloaded model had an unexpected size (%@ instead of %@).",
                                     formatByteCount(e.actual), formatByteCount(e.expected));
          },
          [](const E::UnknownModel&) { return VoiceL10n::lookup("The selected Whisper model is unavailable."); },
          [](const E::InvalidArtifactMetadata&) {
            return VoiceL10n::lookup("The Whisper model download source was not trusted.");
          },
          [](const E::ChecksumMismatch&) {
            return VoiceL10n::lookup("The downloaded model failed its SHA-256 integrity check and was removed.");
          },
          [](const E::DownloadProducedNoFile&) {
            return VoiceL10n::lookup("The Whisper model download did not produce a usable file.");
          },
      },
      value);
}

}  // namespace kiv
