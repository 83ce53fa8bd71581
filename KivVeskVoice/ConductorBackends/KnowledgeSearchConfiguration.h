#pragma once
// Where the online lookups go and who they say they are. Every host of the online services and
// the contact sent in the User-Agent are set here, once; the application takes these values,
// and tests point the hosts at their loopback server. Hosts are lower-case names without a
// scheme or port.
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct KnowledgeSearchConfiguration {
  // The Wikidata API, its entity data and its pages.
  std::string wikidataHost = "www.wikidata.org";
  // The Wikipedia editions the fact lookup can choose, one per language.
  std::string wikipediaEnglishHost = "en.wikipedia.org";
  std::string wikipediaJapaneseHost = "ja.wikipedia.org";
  std::string wikipediaChineseHost = "zh.wikipedia.org";
  std::string wikipediaKoreanHost = "ko.wikipedia.org";
  std::string wikipediaGermanHost = "de.wikipedia.org";
  std::string wikipediaFrenchHost = "fr.wikipedia.org";
  std::string wikipediaSpanishHost = "es.wikipedia.org";
  std::string gdeltAPIHost = "api.gdeltproject.org";
  std::string gdeltSiteHost = "www.gdeltproject.org";  // named in the news attribution
  std::string braveAPIHost = "api.search.brave.com";
  std::string braveSearchPageHost = "search.brave.com";  // the browser hand-off, never fetched
  std::string braveWebHost = "brave.com";                // holds the API's terms of use
  std::string metNorwayHost = "api.met.no";              // current weather

  // Sent with every request, so the services can reach whoever made this copy: the contact it
  // was built with (the CMake setting KIV_USER_AGENT_CONTACT), or placeholders that reach
  // nobody in a copy built without one.
  std::string contactURL = builtContactURL();
  std::string contactEmail = builtContactEmail();

  static std::string builtContactURL();
  static std::string builtContactEmail();
  static constexpr std::string_view placeholderContactURL = "https://kivvoice.example";
  static constexpr std::string_view placeholderContactEmail = "help@kivvoice.example";
  // Whether the contact is the placeholders', which MET Norway's terms do not accept.
  bool hasPlaceholderContact() const {
    return contactURL == placeholderContactURL && contactEmail == placeholderContactEmail;
  }

  // "KivVoice/1.0 (<contact address>; <contact e-mail>)", the same on every request of every
  // lookup: MET Norway's terms ask for an identifying agent with a way to reach its maker.
  std::string userAgent() const { return "KivVoice/1.0 (" + contactURL + "; " + contactEmail + ")"; }

  // The edition of a language code ("ja", "zh", "ko", "de", "fr", "es"); English for any other.
  const std::string& wikipediaHost(std::string_view languageCode) const {
    if (languageCode == "ja") return wikipediaJapaneseHost;
    if (languageCode == "zh") return wikipediaChineseHost;
    if (languageCode == "ko") return wikipediaKoreanHost;
    if (languageCode == "de") return wikipediaGermanHost;
    if (languageCode == "fr") return wikipediaFrenchHost;
    if (languageCode == "es") return wikipediaSpanishHost;
    return wikipediaEnglishHost;
  }

  bool operator==(const KnowledgeSearchConfiguration&) const = default;
};

// The key of the Brave Search API. Nothing in the application supplies one, so the general
// web search always ends in its browser hand-off.
struct BraveWebSearchConfiguration {
  std::optional<std::string> apiKey;
  bool operator==(const BraveWebSearchConfiguration&) const = default;
};

}  // namespace kiv
