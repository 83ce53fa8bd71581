#include "KivVeskVoice/LocalModel/GemmaModelManagerError.h"

#include "common/ByteCountFormat.h"
#include "common/Overloaded.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

std::string GemmaModelManagerError::errorDescription() const {
  using E = GemmaModelManagerError;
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
          [](const E::InvalidDownloadSource&) {
            return VoiceL10n::lookup("The local AI download source was not trusted.");
          },
          [](const E::ChecksumMismatch&) {
            return VoiceL10n::lookup("The downloaded model failed its SHA-256 integrity check and was removed.");
          },
          [](const E::DownloadProducedNoFile&) {
            return VoiceL10n::lookup("The local AI download did not produce a usable file.");
          },
      },
      value);
}

}  // namespace kiv
