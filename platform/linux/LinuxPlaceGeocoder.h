#pragma once
// Place names found offline, in the world database that the desktop's weather library
// (libgweather) installs: its cities, some 4,200 of them, with their coordinates. Nothing the
// user said leaves the machine. A name matches a city's English name or its name in one of the
// user's languages (from the database's own message catalogs), compared folded for case and
// width but not accents. Where several cities carry the name, those in the user's country come
// first, then the database's order (by region, country and state). The database is read once, on
// the geocoder's own thread at the first request, and kept; answers come on that thread.
#include "common/SerialQueue.h"
#include "platform/PlaceGeocoder.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class LinuxPlaceGeocoder final : public PlaceGeocoder {
 public:
  struct Options {
    // Message-catalog languages, most preferred first ("de_DE", "de"); the first one that
    // names a place gives the names shown.
    std::vector<std::string> languages;
    // ISO 3166 code of the user's country ("DE"), for the tie-break; may be empty.
    std::string countryCode;
    // Where the catalogs are: <folder>/<language>/LC_MESSAGES/libgweather-4.0-locations.mo.
    std::string localeDirectory = "/usr/share/locale";
  };

  static PlatformError unavailableError() {
    return PlatformError{"KivVoice.LinuxPlaceGeocoder", 1, "The world place database is not installed."};
  }

  explicit LinuxPlaceGeocoder(Options options);
  // Finishes the request in progress.
  ~LinuxPlaceGeocoder() override;

  // Every city the text names, best first; none when no city carries the name. The
  // unavailable error when the database cannot be read.
  void geocodeAddressString(const std::string& address, Answer answer) override;

  // The catalog languages of a preferred-language list: "de-DE" gives "de_DE" then "de";
  // repeats are left out.
  static std::vector<std::string> catalogLanguages(const std::vector<std::string>& preferredLanguages);
  // The country of a locale identifier: "de_DE.UTF-8" gives "DE"; none gives "".
  static std::string countryCode(std::string_view localeIdentifier);

 private:
  struct Database;
  const Database& database();  // on the queue only

  Options options_;
  std::unique_ptr<Database> database_;
  SerialQueue queue_{"com.kivvoice.places"};  // last: drains before the rest goes
};

}  // namespace kiv
