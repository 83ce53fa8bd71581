// The online replies decode all or nothing: each table row is a small reply and whether it
// decodes. A fuller reply of each service, in replies/, is then checked for what it holds.
#include "KivVeskVoice/ConductorBackends/KnowledgeSearchReplies.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kiv {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream file(std::string(KIV_TEST_SOURCE_DIR) + "/tests/replies/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

struct Row {
  std::string name;
  std::string body;
  bool decodes;
};

template <class Reply>
void expectRows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto decoded = Reply::decode(row.body);
    EXPECT_EQ(decoded.has_value(), row.decodes);
    if (!decoded) {
      EXPECT_EQ(decoded.error(), ConductorOnlineQueryError(ConductorOnlineQueryError::DecodingFailed{}));
    }
  }
}

// Bodies that are no object at the top, or no JSON at all, fail for every record.
const std::vector<Row> kNotAnObject = {
    {"top-level array", R"([{"search":[]}])", false},
    {"top-level string", R"("search")", false},
    {"top-level number", "42", false},
    {"top-level null", "null", false},
    {"empty body", "", false},
    {"trailing text", R"({"search":[],"articles":[],"entities":{},"query":{"pages":[]}} x)", false},
    {"invalid UTF-8 in a string", "{\"search\":[{\"id\":\"Q1\",\"label\":\"\xC3\x28\"}]}", false},
};

TEST(KnowledgeSearchRepliesTest, OnlyAnObjectIsAReply) {
  expectRows<WikidataSearchResponse>(kNotAnObject);
  expectRows<WikidataEntityDataResponse>(kNotAnObject);
  expectRows<WikipediaResponse>(kNotAnObject);
  expectRows<GDELTResponse>(kNotAnObject);
  expectRows<BraveResponse>(kNotAnObject);
}

TEST(KnowledgeSearchRepliesTest, WikidataSearch) {
  expectRows<WikidataSearchResponse>({
      {"no search", R"({"searchinfo":{"search":"x"}})", false},
      {"search null", R"({"search":null})", false},
      {"search an object", R"({"search":{}})", false},
      {"empty search", R"({"search":[]})", true},
      {"one hit without label fails the list",
       R"({"search":[{"id":"Q1","label":"One"},{"id":"Q2"}]})", false},
      {"a numeric id", R"({"search":[{"id":2,"label":"Two"}]})", false},
      {"a null label", R"({"search":[{"id":"Q2","label":null}]})", false},
      {"a hit that is no object", R"({"search":["Q2"]})", false},
      {"description of another type", R"({"search":[{"id":"Q2","label":"Two","description":7}]})", false},
      // Were skipped members read, the later "search" and "id" would overwrite the good ones.
      {"read names inside skipped members",
       R"({"search":[{"id":"Q1","label":"L","extra":[{"id":5}],"more":{"id":[]}}],"x":[[{"search":1}],{}]})", true},
  });

  auto reply = WikidataSearchResponse::decode(fixture("wikidata-search.json"));
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->search.size(), 3u);
  EXPECT_EQ(reply->search[0].id, "Q513");
  EXPECT_EQ(reply->search[0].label, "Mount Everest");
  EXPECT_EQ(reply->search[0].description, "highest mountain");
  EXPECT_EQ(reply->search[1].label, " spaced \u00e9 ");  // unescaped, never trimmed
  EXPECT_EQ(reply->search[1].description, std::nullopt);
  EXPECT_EQ(reply->search[2].label, "");
  EXPECT_EQ(reply->search[2].description, std::nullopt);
}

// One entity "Q1" whose members are `members`.
std::string entity(const std::string& members) { return R"({"entities":{"Q1":{)" + members + "}}}"; }
const std::string kQuantity = R"({"amount":"+8848.86","unit":"http://www.wikidata.org/entity/Q11573"})";
std::string elevation(const std::string& statement) { return entity(R"("claims":{"P2044":[)" + statement + "]}"); }

TEST(KnowledgeSearchRepliesTest, WikidataEntityData) {
  expectRows<WikidataEntityDataResponse>({
      {"no entities", R"({"success":1})", false},
      {"entities an array", R"({"entities":[]})", false},
      {"no entities at all", R"({"entities":{}})", true},
      {"an entity that is no object", R"({"entities":{"Q1":"x"}})", false},
      {"entity without claims or sitelinks", entity(R"("id":"Q1","missing":"")"), true},
      {"claims null", entity(R"("claims":null)"), true},
      {"claims an empty array", entity(R"("claims":[])"), false},
      {"sitelinks an empty array", entity(R"("sitelinks":[])"), false},
      {"sitelinks a string", entity(R"("sitelinks":"enwiki")"), false},
      {"no P2044, other properties malformed", entity(R"("claims":{"P31":5,"P625":[{"rank":1}]})"), true},
      {"P2044 null", entity(R"("claims":{"P2044":null})"), true},
      {"P2044 an object", entity(R"("claims":{"P2044":{}})"), false},
      {"statement without rank", elevation(R"({"mainsnak":{"datavalue":{"value":)" + kQuantity + "}}}"), false},
      {"statement without mainsnak", elevation(R"({"rank":"normal"})"), false},
      {"statement without datavalue", elevation(R"({"mainsnak":{"snaktype":"somevalue"},"rank":"normal"})"), true},
      {"datavalue without value", elevation(R"({"mainsnak":{"datavalue":{"type":"quantity"}},"rank":"normal"})"),
       false},
      {"numeric amount", elevation(R"({"mainsnak":{"datavalue":{"value":{"amount":8848,"unit":"1"}}},"rank":"normal"})"),
       false},
      {"no unit", elevation(R"({"mainsnak":{"datavalue":{"value":{"amount":"+1"}}},"rank":"normal"})"), false},
      {"a value that is no quantity", elevation(R"({"mainsnak":{"datavalue":{"value":"Q5","type":"wikibase-entityid"}},"rank":"normal"})"),
       false},
      {"one bad statement among good ones",
       elevation(R"({"mainsnak":{},"rank":"normal"},{"mainsnak":{}})"), false},
      {"a site link without title, for a site nobody asks for",
       entity(R"("sitelinks":{"enwiki":{"title":"Mount Everest"},"xxwiki":{"site":"xxwiki"}})"), false},
      {"a site link title of another type", entity(R"("sitelinks":{"enwiki":{"title":1}})"), false},
  });

  auto reply = WikidataEntityDataResponse::decode(fixture("wikidata-entity-data.json"));
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->entities.size(), 2u);
  const auto& everest = reply->entities.at("Q513");
  ASSERT_EQ(everest.claims.elevation.size(), 2u);
  const auto& first = everest.claims.elevation[0];
  EXPECT_EQ(first.rank, "preferred");
  ASSERT_TRUE(first.mainsnak.datavalue.has_value());
  EXPECT_EQ(first.mainsnak.datavalue->value.amount, "+8848.86");
  EXPECT_EQ(first.mainsnak.datavalue->value.unit, "http://www.wikidata.org/entity/Q11573");
  EXPECT_EQ(everest.claims.elevation[1].rank, "deprecated");
  EXPECT_FALSE(everest.claims.elevation[1].mainsnak.datavalue.has_value());
  EXPECT_EQ(everest.sitelinks.size(), 2u);
  EXPECT_EQ(everest.sitelinks.at("enwiki").title, "Mount Everest");
  EXPECT_EQ(everest.sitelinks.at("jawiki").title, "エベレスト");
  const auto& bare = reply->entities.at("Q2");
  EXPECT_TRUE(bare.claims.elevation.empty());
  EXPECT_TRUE(WikidataEntityDataResponse::Entity::Claims::empty.elevation.empty());
  EXPECT_TRUE(bare.sitelinks.empty());
}

std::string page(const std::string& members) { return R"({"query":{"pages":[{"title":"Everest")" + members + "}]}}"; }

TEST(KnowledgeSearchRepliesTest, WikipediaPageQuery) {
  expectRows<WikipediaResponse>({
      {"no query", R"({"batchcomplete":true})", false},
      {"no pages", R"({"query":{}})", false},
      {"pages as an object", R"({"query":{"pages":{"123":{"title":"Everest"}}}})", false},
      {"empty pages", R"({"query":{"pages":[]}})", true},
      {"page without title", R"({"query":{"pages":[{"pageid":1}]}})", false},
      {"fullurl not a string", page(R"(,"fullurl":5)"), false},
      {"fullurl the URL reader refuses", page(R"(,"fullurl":"https://en.wikipedia.org/wiki/Mount Everest")"), false},
      {"fullurl empty", page(R"(,"fullurl":"")"), false},
      {"fullurl null", page(R"(,"fullurl":null)"), true},
      {"extract of another type", page(R"(,"extract":["x"])"), false},
      {"pageprops a string", page(R"(,"pageprops":"Q513")"), false},
      {"wikibase_item a number", page(R"(,"pageprops":{"wikibase_item":513})"), false},
      {"missing an object", page(R"(,"missing":{})"), true},
  });

  struct MissingCase {
    std::string member;
    bool missing;
  };
  for (const auto& c : std::vector<MissingCase>{{R"(,"missing":true)", true},
                                               {"", false},
                                               {R"(,"missing":"")", false},
                                               {R"(,"missing":false)", false},
                                               {R"(,"missing":null)", false},
                                               {R"(,"missing":1)", false}}) {
    SCOPED_TRACE(c.member);
    auto reply = WikipediaResponse::decode(page(c.member));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->query.pages.at(0).missing, c.missing);
  }

  auto reply = WikipediaResponse::decode(fixture("wikipedia-page-query.json"));
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->query.pages.size(), 2u);
  const auto& everest = reply->query.pages[0];
  EXPECT_EQ(everest.title, "Mount Everest");
  EXPECT_EQ(everest.extract, "Mount Everest is Earth's highest mountain.");
  ASSERT_TRUE(everest.fullurl.has_value());
  EXPECT_EQ(everest.fullurl->absoluteString(), "https://en.wikipedia.org/wiki/Mount_Everest");
  EXPECT_EQ(everest.fullurl->host(), "en.wikipedia.org");
  ASSERT_TRUE(everest.pageprops.has_value());
  EXPECT_EQ(everest.pageprops->wikibaseItem, "Q513");
  EXPECT_FALSE(everest.missing);
  const auto& bare = reply->query.pages[1];
  EXPECT_EQ(bare.extract, std::nullopt);
  EXPECT_FALSE(bare.fullurl.has_value());
  ASSERT_TRUE(bare.pageprops.has_value());
  EXPECT_EQ(bare.pageprops->wikibaseItem, std::nullopt);
}

TEST(KnowledgeSearchRepliesTest, GDELTArticleList) {
  expectRows<GDELTResponse>({
      {"empty object", "{}", false},
      {"articles null", R"({"articles":null})", false},
      {"no articles", R"({"articles":[]})", true},
      {"article without url", R"({"articles":[{"title":"A"}]})", false},
      {"article without title", R"({"articles":[{"url":"https://a.example/1"}]})", false},
      {"seendate a number", R"({"articles":[{"url":"u","title":"t","seendate":20240101}]})", false},
  });

  auto reply = GDELTResponse::decode(fixture("gdelt-article-list.json"));
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->articles.size(), 2u);
  EXPECT_EQ(reply->articles[0].url, "https://news.example/a?utm_source=x");
  EXPECT_EQ(reply->articles[0].title, "Rover lands");
  EXPECT_EQ(reply->articles[0].seenDate, "20240501T101500Z");
  EXPECT_EQ(reply->articles[0].domain, "news.example");
  EXPECT_EQ(reply->articles[1].url, "not checked here");
  EXPECT_EQ(reply->articles[1].seenDate, std::nullopt);
  EXPECT_EQ(reply->articles[1].domain, std::nullopt);
}

TEST(KnowledgeSearchRepliesTest, BraveWebSearch) {
  expectRows<BraveResponse>({
      {"web without results", R"({"web":{"type":"search"}})", false},
      {"web an array", R"({"web":[]})", false},
      {"result without title", R"({"web":{"results":[{"url":"https://a.example"}]}})", false},
      {"result without url", R"({"web":{"results":[{"title":"A"}]}})", false},
      {"profile a string", R"({"web":{"results":[{"title":"A","url":"u","profile":"A"}]}})", false},
      {"long_name a number", R"({"web":{"results":[{"title":"A","url":"u","profile":{"long_name":1}}]}})", false},
  });

  for (const std::string body : {R"({"type":"search","query":{"original":"x"}})", R"({"web":null})"}) {
    SCOPED_TRACE(body);
    auto reply = BraveResponse::decode(body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->web.has_value());
  }

  auto reply = BraveResponse::decode(fixture("brave-web-search.json"));
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->web.has_value());
  const auto& results = reply->web->results;
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].title, "Everest");
  EXPECT_EQ(results[0].url, "https://a.example/everest");
  EXPECT_EQ(results[0].description, "The <strong>highest</strong>");
  EXPECT_EQ(results[0].pageAge, "2024-05-01T10:15:00");
  ASSERT_TRUE(results[0].profile.has_value());
  EXPECT_EQ(results[0].profile->longName, "A Example");
  EXPECT_EQ(results[1].description, std::nullopt);
  EXPECT_EQ(results[1].pageAge, std::nullopt);
  ASSERT_TRUE(results[1].profile.has_value());
  EXPECT_EQ(results[1].profile->longName, std::nullopt);
}

}  // namespace
}  // namespace kiv
