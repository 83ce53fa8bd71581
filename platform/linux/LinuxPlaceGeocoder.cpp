#include "platform/linux/LinuxPlaceGeocoder.h"

#include "common/Logger.h"
#include "platform/linux/GettextCatalog.h"
#include "textcore/TextFolding.h"

#include <libgweather/gweather.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kiv {

namespace {

const Logger& geocoderLog() {
  static const Logger logger("LinuxPlaceGeocoder");
  return logger;
}

// What the place table of the weather lookup compares: case and width folded, accents kept.
std::string matchKey(std::string_view text) { return foldForComparison(text, FoldingScope{.diacritics = false, .width = true}); }

struct City {
  PlaceGeocoder::Placemark placemark;
  std::string countryCode;
};

struct Ancestry {
  std::string countryEnglish;
  std::string areaEnglish;
};

class Catalogs {
 public:
  Catalogs(const std::vector<std::string>& languages, const std::string& folder) {
    for (const auto& language : languages) {
      auto catalog = GettextCatalog::read(folder + "/" + language + "/LC_MESSAGES/libgweather-4.0-locations.mo");
      if (catalog) catalogs_.push_back(std::move(*catalog));
    }
  }

  // The name in each language that has one, most preferred first. A context names the kind of
  // place ("Country", "City in Alabama, United States"); the plain message serves otherwise.
  std::vector<std::string> names(const std::string& english, const std::vector<std::string>& contexts) const {
    std::vector<std::string> found;
    for (const auto& catalog : catalogs_) {
      const std::string* name = nullptr;
      for (const auto& context : contexts)
        if (!name) name = catalog.translation(context, english);
      if (!name) name = catalog.translation(english);
      if (name) found.push_back(*name);
    }
    return found;
  }

  // The name shown: the most preferred language's, else English.
  std::string shown(const std::string& english, const std::vector<std::string>& contexts) const {
    auto all = names(english, contexts);
    return all.empty() ? english : all.front();
  }

 private:
  std::vector<GettextCatalog> catalogs_;
};

std::string textOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

struct LinuxPlaceGeocoder::Database {
  bool available = false;
  std::vector<City> cities;  // in the database's order
  std::unordered_map<std::string, std::vector<std::size_t>> byName;

  void add(City city, const std::vector<std::string>& names) {
    const std::size_t index = cities.size();
    cities.push_back(std::move(city));
    for (const auto& name : names) {
      auto& list = byName[matchKey(name)];
      if (list.empty() || list.back() != index) list.push_back(index);
    }
  }

  void walk(GWeatherLocation* parent, const Catalogs& catalogs, const Ancestry& ancestry) {
    // Each step hands the previous child back to the library and takes the next one.
    for (GWeatherLocation* child = gweather_location_next_child(parent, nullptr); child;
         child = gweather_location_next_child(parent, child)) {
      const std::string english = textOrEmpty(gweather_location_get_english_name(child));
      switch (gweather_location_get_level(child)) {
        case GWEATHER_LOCATION_WORLD:
        case GWEATHER_LOCATION_REGION:
          walk(child, catalogs, ancestry);
          break;
        case GWEATHER_LOCATION_COUNTRY:
          walk(child, catalogs, Ancestry{english, ""});
          break;
        case GWEATHER_LOCATION_ADM1:
          walk(child, catalogs, Ancestry{ancestry.countryEnglish, english});
          break;
        case GWEATHER_LOCATION_CITY:
          addCity(child, english, catalogs, ancestry);
          break;
        default:
          break;  // weather stations, time zones: not places a user names
      }
    }
  }

  void addCity(GWeatherLocation* location, const std::string& english, const Catalogs& catalogs,
               const Ancestry& ancestry) {
    if (english.empty() || !gweather_location_has_coords(location)) return;
    double latitude = 0;
    double longitude = 0;
    gweather_location_get_coords(location, &latitude, &longitude);
    std::vector<std::string> contexts;
    if (!ancestry.areaEnglish.empty())
      contexts.push_back("City in " + ancestry.areaEnglish + ", " + ancestry.countryEnglish);
    contexts.push_back("City in " + ancestry.countryEnglish);
    static const std::vector<std::string> areaContexts{"State", "Region", "Union Territory"};
    static const std::vector<std::string> countryContexts{"Country"};

    City city;
    city.countryCode = textOrEmpty(gweather_location_get_country(location));
    city.placemark.location = Coordinate{latitude, longitude};
    city.placemark.locality = catalogs.shown(english, contexts);
    if (!ancestry.areaEnglish.empty()) city.placemark.administrativeArea = catalogs.shown(ancestry.areaEnglish, areaContexts);
    if (!ancestry.countryEnglish.empty())
      city.placemark.country = catalogs.shown(ancestry.countryEnglish, countryContexts);
    auto names = catalogs.names(english, contexts);
    names.push_back(english);
    add(std::move(city), names);
  }
};

LinuxPlaceGeocoder::LinuxPlaceGeocoder(Options options) : options_(std::move(options)) {}

LinuxPlaceGeocoder::~LinuxPlaceGeocoder() = default;

const LinuxPlaceGeocoder::Database& LinuxPlaceGeocoder::database() {
  if (database_) return *database_;
  database_ = std::make_unique<Database>();
  // The library's world is one for the process and not made for several threads at once.
  static std::mutex libraryLock;
  std::lock_guard lock(libraryLock);
  GWeatherLocation* world = gweather_location_get_world();
  if (!world) {
    geocoderLog().error("event=place_database_missing");
    return *database_;
  }
  const Catalogs catalogs(options_.languages, options_.localeDirectory);
  database_->walk(world, catalogs, Ancestry{});
  g_object_unref(world);
  database_->available = true;
  geocoderLog().info("event=place_database_read cities=%zu", database_->cities.size());
  return *database_;
}

void LinuxPlaceGeocoder::geocodeAddressString(const std::string& address, Answer answer) {
  queue_.async([this, address, answer = std::move(answer)] {
    const Database& places = database();
    if (!places.available) return answer(std::unexpected(unavailableError()));
    std::vector<Placemark> found;
    auto named = places.byName.find(matchKey(address));
    if (named != places.byName.end()) {
      std::vector<std::size_t> order = named->second;
      std::stable_partition(order.begin(), order.end(), [&](std::size_t index) {
        return !options_.countryCode.empty() && places.cities[index].countryCode == options_.countryCode;
      });
      for (std::size_t index : order) found.push_back(places.cities[index].placemark);
    }
    answer(std::move(found));
  });
}

std::vector<std::string> LinuxPlaceGeocoder::catalogLanguages(const std::vector<std::string>& preferredLanguages) {
  std::vector<std::string> languages;
  auto add = [&](std::string language) {
    if (!language.empty() && std::ranges::find(languages, language) == languages.end())
      languages.push_back(std::move(language));
  };
  for (std::string language : preferredLanguages) {
    std::ranges::replace(language, '-', '_');
    add(language);
    add(language.substr(0, language.find('_')));
  }
  return languages;
}

std::string LinuxPlaceGeocoder::countryCode(std::string_view localeIdentifier) {
  localeIdentifier = localeIdentifier.substr(0, localeIdentifier.find_first_of(".@"));
  const auto separator = localeIdentifier.find_first_of("_-");
  if (separator == std::string_view::npos) return "";
  std::string_view region = localeIdentifier.substr(separator + 1);
  region = region.substr(region.find_last_of("_-") == std::string_view::npos ? 0 : region.find_last_of("_-") + 1);
  if (region.size() != 2) return "";
  std::string code(region);
  for (char& c : code) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return code;
}

}  // namespace kiv
