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
            return "Not enough free space. " + formatByteCount(e.required) + " is required; " +
                   formatByteCount(e.available) + " is available.";
          },
          [](const E::InvalidFileSize& e) {
            return "The downloaded model had an unexpected size (" + formatByteCount(e.actual) + " instead of " +
                   formatByteCount(e.expected) + ").";
          },
          [](const E::UnknownModel&) { return VoiceL10n::lookup("The selected Whisper model is unavailable."); },
          [](const E::InvalidArtifactMetadata&) {
            return VoiceL10n::lookup("The Whisper model download source was not trusted.");
          },
          [](const E::ChecksumMismatch&) {
            return std::string("The downloaded model failed its SHA-256 integrity check and was removed.");
          },
          [](const E::DownloadProducedNoFile&) {
            return VoiceL10n::lookup("The Whisper model download did not produce a usable file.");
          },
      },
      value);
}

}  // namespace kiv
