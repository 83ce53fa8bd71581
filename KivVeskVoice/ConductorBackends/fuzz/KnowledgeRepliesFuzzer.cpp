// Feeds one reply body, as the knowledge lookups receive it (at most their byte limit), to every
// reply decoder and to the two readers of the Wikidata entity data document.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchReplies.h"
#include "KivVeskVoice/ConductorBackends/WikidataStructuredFactParser.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = kiv::fuzz::bytes(data, size);
  (void)kiv::WikidataSearchResponse::decode(body);
  (void)kiv::WikipediaResponse::decode(body);
  (void)kiv::GDELTResponse::decode(body);
  (void)kiv::BraveResponse::decode(body);
  if (auto entities = kiv::WikidataEntityDataResponse::decode(body)) {
    // The lookup asks for the entity the search found; the document's own keys reach every path.
    for (const auto& [id, entity] : entities->entities) {
      for (const char* language : {"en", "ja", "de", "xx"}) {
        if (auto title = kiv::WikidataStructuredFactParser::wikipediaSitelinkTitle(body, id, language))
          if (title->empty()) __builtin_trap();
      }
      if (auto meters = kiv::WikidataStructuredFactParser::elevationMeters(body, id))
        if (!std::isfinite(*meters)) __builtin_trap();
    }
  }
  (void)kiv::WikidataStructuredFactParser::elevationMeters(body, "Q513");
  (void)kiv::WikidataStructuredFactParser::wikipediaSitelinkTitle(body, "Q513", "en");
  return 0;
}
