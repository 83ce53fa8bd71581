#include "KivVeskVoice/ConductorBackends/SongRecognitionError.h"

namespace kiv {

std::string errorDescription(SongRecognitionError error) {
  using E = SongRecognitionError;
  switch (error) {
    case E::microphoneDenied: return "Microphone access is required only while identifying a song.";
    case E::timedOut: return "No song was identified within 10 seconds.";
    case E::noMatch: return "Shazam did not find a matching song.";
    case E::invalidMatch: return "Shazam returned a match without a title.";
    case E::shazamServiceUnavailable: return "Song recognition is unavailable. Check the ShazamKit App Service.";
  }
  return {};
}

}  // namespace kiv
