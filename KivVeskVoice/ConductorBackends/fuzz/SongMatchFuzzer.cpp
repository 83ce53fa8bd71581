// Feeds a song recognizer's session result, built from the input (any number of media items with
// any texts and links), to the matcher's reading of it.
#include "KivVeskVoice/ConductorBackends/ShazamManagedSongMatcher.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kiv::SongRecognizer;
  kiv::fuzz::ByteReader in(kiv::fuzz::bytes(data, size));
  SongRecognizer::SessionResult result;
  switch (in.byte() % 3) {
    case 0: {
      SongRecognizer::Match match;
      for (int items = in.byte() % 4; items > 0; --items) {
        SongRecognizer::MediaItem item;
        item.title = in.optionalText();
        item.artist = in.optionalText();
        for (int genres = in.byte() % 12; genres > 0; --genres) item.genres.push_back(in.text());
        item.webURL = in.optionalText();
        item.appleMusicURL = in.optionalText();
        item.artworkURL = in.optionalText();
        for (int songs = in.byte() % 3; songs > 0; --songs) item.songs.push_back({in.text(), in.optionalText()});
        match.mediaItems.push_back(std::move(item));
      }
      result = std::move(match);
      break;
    }
    case 1: result = SongRecognizer::NoMatch{}; break;
    default: result = SongRecognizer::Failure{{in.text(), static_cast<int>(in.byte()), in.text()}}; break;
  }
  (void)kiv::ShazamManagedSongMatcher::output(result);
  return 0;
}
