#pragma once
// The replies of the four online services the knowledge search reads, as decode-only records.
// Decoding is strict and all or nothing: a missing required key, a null or a value of another
// type anywhere in what is read fails the whole reply, and a list or map fails with any one of
// its elements. Keys not named here are ignored at every level. Every decoder takes one whole
// reply body (already bounded by the lookup's byte limit) and fails with `DecodingFailed`; the
// lookups decide what a failure means for them.
#include "KivVeskVoice/ConductorBackends/ConductorOnlineQueryError.h"
#include "KivVeskVoice/ConductorContracts/ConductorURL.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

template <class Reply>
using KnowledgeReplyDecoding = std::expected<Reply, ConductorOnlineQueryError>;

// The Wikidata API's entity search.
struct WikidataSearchEntity {
  std::string id;
  std::string label;
  std::optional<std::string> description;
};

struct WikidataSearchResponse {
  std::vector<WikidataSearchEntity> search;

  static KnowledgeReplyDecoding<WikidataSearchResponse> decode(std::string_view body);
};

// The Wikidata entity data document. Of an entity's statements only the elevation ("P2044")
// is read, and of a statement only what an elevation needs.
struct WikidataEntityDataResponse {
  struct Claim {
    struct MainSnak {
      struct DataValue {
        struct Quantity {
          std::string amount;  // decimal text as sent, e.g. "+8848.86"
          std::string unit;    // the unit's identifier as sent
        };
        Quantity value;  // always read as a quantity, whatever else the data value says
      };
      std::optional<DataValue> datavalue;
    };
    MainSnak mainsnak;
    std::string rank;  // as sent
  };

  struct Entity {
    struct Claims {
      std::vector<Claim> elevation;
      // An entity without a statement object: no elevation statements.
      static const Claims empty;
    };
    struct Sitelink {
      std::string title;
    };
    Claims claims;
    std::map<std::string, Sitelink> sitelinks;  // by site identifier, e.g. "enwiki"
  };

  std::map<std::string, Entity> entities;  // by entity identifier

  static KnowledgeReplyDecoding<WikidataEntityDataResponse> decode(std::string_view body);
};

// One page of a Wikipedia page query. Only `missing` never fails a reply: anything but a JSON
// boolean there counts as false.
struct WikipediaPage {
  struct PageProps {
    std::optional<std::string> wikibaseItem;
  };
  std::string title;
  std::optional<std::string> extract;
  std::optional<ConductorURL> fullurl;  // a string the URL reader refuses fails the reply
  std::optional<PageProps> pageprops;
  bool missing = false;
};

struct WikipediaResponse {
  struct Query {
    std::vector<WikipediaPage> pages;  // the array form of the page list
  };
  Query query;

  static KnowledgeReplyDecoding<WikipediaResponse> decode(std::string_view body);
};

// The GDELT article list.
struct GDELTArticle {
  std::string url;  // as text: the news lookup parses and checks it
  std::string title;
  std::optional<std::string> seenDate;
  std::optional<std::string> domain;
};

struct GDELTResponse {
  std::vector<GDELTArticle> articles;

  static KnowledgeReplyDecoding<GDELTResponse> decode(std::string_view body);
};

// The Brave Search API's web search.
struct BraveResponse {
  struct Result {
    struct Profile {
      std::optional<std::string> longName;
    };
    std::string title;
    std::string url;  // as text: the web search parses and checks it
    std::optional<std::string> description;
    std::optional<std::string> pageAge;
    std::optional<Profile> profile;
  };
  struct Web {
    std::vector<Result> results;
  };
  std::optional<Web> web;

  static KnowledgeReplyDecoding<BraveResponse> decode(std::string_view body);
};

}  // namespace kiv
