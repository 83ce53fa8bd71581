// The knowledge lookups decode each online reply whole, in one pass, on the service's queue.
// Each benchmark decodes a reply grown to its lookup's byte limit, much of it in members the
// decoder skips, as real replies are. Goal: each under 15 ms on one core. The "Lexing" runs
// only check the same text as JSON, events discarded: the floor any decoder over the same
// parser has, so a loaded machine can be judged by the ratio. The fact lookup reads the entity
// data twice, once by each of its readers: goal for both together under 30 ms on one core. The
// news lookup decodes and filters its article list: goal under 20 ms at 1 MiB.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchReplies.h"
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchService.h"
#include "KivVeskVoice/ConductorBackends/WikidataStructuredFactParser.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace {

constexpr std::size_t kKiB = 1024;

// `head`, then elements made by `element(i)` joined by commas while the whole stays within
// `limit`, then `tail`.
std::string grown(std::string head, const std::function<std::string(int)>& element, const std::string& tail,
                  std::size_t limit) {
  std::string body = std::move(head);
  for (int i = 0;; ++i) {
    std::string next = (i ? "," : "") + element(i);
    if (body.size() + next.size() + tail.size() > limit) break;
    body += next;
  }
  return body + tail;
}

std::string n(int i) { return std::to_string(i); }

const std::string& wikidataSearch() {
  static const std::string body = grown(
      R"({"searchinfo":{"search":"mount"},"search":[)",
      [](int i) {
        return R"({"id":"Q)" + n(i) + R"(","title":"Q)" + n(i) + R"(","pageid":)" + n(i) +
               R"(,"concepturi":"http://www.wikidata.org/entity/Q)" + n(i) + R"(","label":"Mount )" + n(i) +
               R"(","description":"mountain in the Himalaya","match":{"type":"label","language":"en","text":"Mount"}})";
      },
      "]}", 256 * kKiB);
  return body;
}

// One large entity: statements of other properties (skipped), elevation statements, labels
// (skipped) and site links.
const std::string& wikidataEntityData() {
  static const std::string body = [] {
    const std::size_t limit = 1024 * kKiB;
    std::string head = R"({"entities":{"Q513":{"type":"item","id":"Q513","labels":{)";
    std::string labels = grown("", [](int i) {
      return R"("l)" + n(i) + R"(":{"language":"l)" + n(i) + R"(","value":"Mount Everest )" + n(i) + R"("})";
    }, "", limit / 4);
    std::string other = grown(R"(},"claims":{"P31":[)", [](int i) {
      return R"({"mainsnak":{"snaktype":"value","property":"P31","datavalue":{"value":{"entity-type":"item","id":"Q)" +
             n(i) + R"("},"type":"wikibase-entityid"}},"type":"statement","rank":"normal"})";
    }, "],", limit / 4);
    std::string elevation = grown(R"("P2044":[)", [](int i) {
      return R"({"mainsnak":{"snaktype":"value","property":"P2044","datavalue":{"value":{"amount":"+88)" + n(i) +
             R"(.86","unit":"http://www.wikidata.org/entity/Q11573"},"type":"quantity"}},"type":"statement","rank":"normal"})";
    }, "]},", limit / 4);
    return grown(head + labels + other + elevation + R"("sitelinks":{)", [](int i) {
      return R"("site)" + n(i) + R"(wiki":{"site":"site)" + n(i) + R"(wiki","title":"Mount Everest )" + n(i) +
             R"(","badges":[]})";
    }, "}}}}", limit);
  }();
  return body;
}

const std::string& wikipedia() {
  static const std::string body = grown(
      R"({"batchcomplete":true,"query":{"pages":[)",
      [](int i) {
        return R"({"pageid":)" + n(i) + R"(,"ns":0,"title":"Page )" + n(i) +
               R"(","extract":"Mount Everest is Earth's highest mountain above sea level, located in the Mahalangur Himal sub-range of the Himalayas.","contentmodel":"wikitext","pagelanguage":"en","touched":"2024-05-01T10:15:00Z","lastrevid":1,"length":100,"fullurl":"https://en.wikipedia.org/wiki/Page_)" +
               n(i) + R"(","editurl":"https://en.wikipedia.org/w/index.php?title=Page_)" + n(i) +
               R"(&action=edit","pageprops":{"wikibase_item":"Q)" + n(i) + R"("}})";
      },
      "]}}", 512 * kKiB);
  return body;
}

const std::string& gdelt() {
  static const std::string body = grown(
      R"({"articles":[)",
      [](int i) {
        return R"({"url":"https://news)" + n(i % 97) + R"(.example/2024/05/01/story-)" + n(i) +
               R"(.html","url_mobile":"","title":"Rover lands on the far side of the moon, story )" + n(i) +
               R"(","seendate":"20240501T101500Z","socialimage":"https://news.example/i.jpg","domain":"news)" +
               n(i % 97) + R"(.example","language":"English","sourcecountry":"United States"})";
      },
      "]}", 1024 * kKiB);
  return body;
}

const std::string& brave() {
  static const std::string body = grown(
      R"({"type":"search","query":{"original":"everest"},"web":{"type":"search","results":[)",
      [](int i) {
        return R"({"title":"Everest )" + n(i) + R"(","url":"https://site)" + n(i) +
               R"(.example/everest","is_source_local":false,"description":"The <strong>highest</strong> mountain on Earth.","page_age":"2024-05-01T10:15:00","language":"en","family_friendly":true,"profile":{"name":"Site","url":"https://site.example","long_name":"Site )" +
               n(i) + R"(","img":"https://imgs.example/x.png"},"meta_url":{"scheme":"https","netloc":"site.example","hostname":"site.example"}})";
      },
      "]}}", 512 * kKiB);
  return body;
}

template <class Reply>
void decode(benchmark::State& state, const std::string& body) {
  if (!Reply::decode(body)) state.SkipWithError("the reply does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(Reply::decode(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["bytes"] = static_cast<double>(body.size());
}

// Accepts every event and keeps nothing.
struct DiscardingHandler final : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void lexOnly(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    DiscardingHandler handler;
    benchmark::DoNotOptimize(nlohmann::json::sax_parse(body, &handler));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_WikidataSearchAt256KiB(benchmark::State& state) { decode<kiv::WikidataSearchResponse>(state, wikidataSearch()); }
void BM_WikidataEntityDataAt1MiB(benchmark::State& state) {
  decode<kiv::WikidataEntityDataResponse>(state, wikidataEntityData());
}
void BM_WikipediaAt512KiB(benchmark::State& state) { decode<kiv::WikipediaResponse>(state, wikipedia()); }
void BM_GDELTAt1MiB(benchmark::State& state) { decode<kiv::GDELTResponse>(state, gdelt()); }
void BM_BraveAt512KiB(benchmark::State& state) { decode<kiv::BraveResponse>(state, brave()); }

void BM_FactReadersOnEntityDataAt1MiB(benchmark::State& state) {
  const std::string& body = wikidataEntityData();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kiv::WikidataStructuredFactParser::wikipediaSitelinkTitle(body, "Q513", "de"));
    benchmark::DoNotOptimize(kiv::WikidataStructuredFactParser::elevationMeters(body, "Q513"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size() * 2));
}
// The articles are near-duplicate headlines from 97 sites, so every one is checked against
// the headlines already kept.
void BM_GDELTDecodeAndFilterAt1MiB(benchmark::State& state) {
  const std::string& body = gdelt();
  for (auto _ : state) {
    auto reply = kiv::GDELTResponse::decode(body);
    if (!reply) {
      state.SkipWithError("the reply does not decode");
      break;
    }
    benchmark::DoNotOptimize(kiv::KnowledgeSearchService::filteredNewsItems(reply->articles, "en_US"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
void BM_LexingEntityDataAt1MiB(benchmark::State& state) { lexOnly(state, wikidataEntityData()); }
void BM_LexingGDELTAt1MiB(benchmark::State& state) { lexOnly(state, gdelt()); }

BENCHMARK(BM_WikidataSearchAt256KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WikidataEntityDataAt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WikipediaAt512KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GDELTAt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BraveAt512KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactReadersOnEntityDataAt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GDELTDecodeAndFilterAt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexingEntityDataAt1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexingGDELTAt1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
