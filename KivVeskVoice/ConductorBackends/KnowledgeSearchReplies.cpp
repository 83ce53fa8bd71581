#include "KivVeskVoice/ConductorBackends/KnowledgeSearchReplies.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace kiv {
namespace {

using ReplyJson = nlohmann::json;

// Every reader takes a JSON value and fills `out`, answering false when the value does not
// have the expected shape. The values are moved out of the parsed document, which is thrown
// away afterwards.

bool readText(ReplyJson& value, std::string& out) {
  if (!value.is_string()) return false;
  out = std::move(value.get_ref<std::string&>());
  return true;
}

// A member that is present with a value other than null; absent and null read alike.
ReplyJson* member(ReplyJson& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

template <class T, class Read>
bool required(ReplyJson& object, const char* key, T& out, Read read) {
  ReplyJson* value = member(object, key);
  return value && read(*value, out);
}

template <class T, class Read>
bool optional(ReplyJson& object, const char* key, std::optional<T>& out, Read read) {
  ReplyJson* value = member(object, key);
  if (!value) return true;
  T decoded{};
  if (!read(*value, decoded)) return false;
  out = std::move(decoded);
  return true;
}

// Absent or null leaves `out` at its default; any other value must read.
template <class T, class Read>
bool defaulted(ReplyJson& object, const char* key, T& out, Read read) {
  ReplyJson* value = member(object, key);
  return !value || read(*value, out);
}

// A record: a JSON object whose members `fields` reads.
template <class T, class Fields>
auto record(Fields fields) {
  return [fields](ReplyJson& value, T& out) { return value.is_object() && fields(value, out); };
}

// A list fails as a whole when one element fails; no element is ever skipped.
template <class T, class Read>
auto listOf(Read read) {
  return [read](ReplyJson& value, std::vector<T>& out) {
    if (!value.is_array()) return false;
    out.clear();
    out.reserve(value.size());
    for (ReplyJson& element : value) {
      if (!read(element, out.emplace_back())) return false;
    }
    return true;
  };
}

// A map keeps the member names unchanged; like a list, one failing value fails it.
template <class T, class Read>
auto mapOf(Read read) {
  return [read](ReplyJson& value, std::map<std::string, T>& out) {
    if (!value.is_object()) return false;
    out.clear();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!read(it.value(), out[it.key()])) return false;
    }
    return true;
  };
}

const auto text = [](ReplyJson& value, std::string& out) { return readText(value, out); };
// The URL type has no empty value, so an optional URL is read into the optional itself.
bool optionalURL(ReplyJson& object, const char* key, std::optional<ConductorURL>& out) {
  ReplyJson* value = member(object, key);
  if (!value) return true;
  if (!value->is_string()) return false;
  out = ConductorURL::parse(value->get_ref<const std::string&>());
  return out.has_value();
}

// A page's properties and a result's site profile share one shape: one optional text member.
template <class T>
auto oneOptionalText(const char* key, std::optional<std::string> T::*field) {
  return record<T>([key, field](ReplyJson& v, T& out) { return optional(v, key, out.*field, text); });
}

// The members a decoder reads, as a tree: everything else is skipped while the reply is parsed,
// so a large reply never builds the parts nobody reads. The whole text is still checked as
// JSON. A null child keeps the member's value whole; elements of an array share its node.
struct Kept {
  std::vector<std::pair<std::string_view, const Kept*>> members;
  const Kept* everyMember = nullptr;  // a map: every member is kept and read with this node
};

// Builds the document from the parser's events, leaving out the members `Kept` does not name.
class KeptDocumentBuilder final : public nlohmann::json_sax<ReplyJson> {
 public:
  explicit KeptDocumentBuilder(const Kept& root) : pending_(&root) {}

  ReplyJson document;

  bool null() override { return put(ReplyJson(nullptr)); }
  bool boolean(bool value) override { return put(ReplyJson(value)); }
  bool number_integer(number_integer_t value) override { return put(ReplyJson(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(ReplyJson(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(ReplyJson(value)); }
  bool string(string_t& value) override { return put(ReplyJson(std::move(value))); }
  bool binary(binary_t&) override { return false; }  // JSON text has none
  bool start_object(std::size_t) override { return open(ReplyJson::object(), false); }
  bool start_array(std::size_t) override { return open(ReplyJson::array(), true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool key(string_t& name) override {
    if (skipping_ > 0) return true;
    const Kept* node = open_.back().node;
    pending_ = nullptr;
    if (node && node->everyMember) {
      pending_ = node->everyMember;
    } else if (node) {
      auto found = std::find_if(node->members.begin(), node->members.end(),
                                [&](const auto& member) { return member.first == name; });
      if (found == node->members.end()) {
        skipNext_ = true;
        return true;
      }
      pending_ = found->second;
    }
    pendingName_ = std::move(name);
    return true;
  }

 private:
  struct Open {
    ReplyJson* container;
    const Kept* node;
    bool isArray;
  };

  // Where a kept value goes: the root, the end of the open array, or the pending member.
  ReplyJson& place(ReplyJson value) {
    if (open_.empty()) return document = std::move(value);
    Open& top = open_.back();
    if (top.isArray) {
      top.container->push_back(std::move(value));
      return top.container->back();
    }
    return (*top.container)[pendingName_] = std::move(value);
  }
  bool put(ReplyJson value) {
    if (skipping_ == 0 && !std::exchange(skipNext_, false)) place(std::move(value));
    return true;
  }
  bool open(ReplyJson container, bool isArray) {
    if (skipping_ > 0 || std::exchange(skipNext_, false)) {
      ++skipping_;
      return true;
    }
    // An array's elements are read with the array's own node, which stays pending.
    ReplyJson& placed = place(std::move(container));
    open_.push_back({&placed, pending_, isArray});
    return true;
  }
  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    open_.pop_back();
    if (!open_.empty() && open_.back().isArray) pending_ = open_.back().node;
    return true;
  }

  const Kept* pending_;
  std::string pendingName_;
  bool skipNext_ = false;
  int skipping_ = 0;  // depth inside a skipped value
  std::vector<Open> open_;
};

template <class Reply, class Read>
KnowledgeReplyDecoding<Reply> decodeReply(std::string_view body, const Kept& kept, Read read) {
  KeptDocumentBuilder builder(kept);
  Reply reply;
  if (!ReplyJson::sax_parse(body, &builder) || !read(builder.document, reply))
    return std::unexpected(ConductorOnlineQueryError::DecodingFailed{});
  return reply;
}

using EntityData = WikidataEntityDataResponse;
using Claim = EntityData::Claim;
using Quantity = Claim::MainSnak::DataValue::Quantity;

const auto quantity = record<Quantity>([](ReplyJson& v, Quantity& out) {
  return required(v, "amount", out.amount, text) && required(v, "unit", out.unit, text);
});
const auto dataValue = record<Claim::MainSnak::DataValue>(
    [](ReplyJson& v, Claim::MainSnak::DataValue& out) { return required(v, "value", out.value, quantity); });
const auto mainSnak = record<Claim::MainSnak>(
    [](ReplyJson& v, Claim::MainSnak& out) { return optional(v, "datavalue", out.datavalue, dataValue); });
const auto claim = record<Claim>([](ReplyJson& v, Claim& out) {
  return required(v, "mainsnak", out.mainsnak, mainSnak) && required(v, "rank", out.rank, text);
});
// Only the elevation is taken from the statement object; other properties are never looked at.
const auto claims = record<EntityData::Entity::Claims>([](ReplyJson& v, EntityData::Entity::Claims& out) {
  return defaulted(v, "P2044", out.elevation, listOf<Claim>(claim));
});
const auto sitelink = record<EntityData::Entity::Sitelink>(
    [](ReplyJson& v, EntityData::Entity::Sitelink& out) { return required(v, "title", out.title, text); });
const auto entity = record<EntityData::Entity>([](ReplyJson& v, EntityData::Entity& out) {
  return defaulted(v, "claims", out.claims, claims) &&
         defaulted(v, "sitelinks", out.sitelinks, mapOf<EntityData::Entity::Sitelink>(sitelink));
});

const auto wikipediaPage = record<WikipediaPage>([](ReplyJson& v, WikipediaPage& out) {
  if (!required(v, "title", out.title, text) || !optional(v, "extract", out.extract, text) ||
      !optionalURL(v, "fullurl", out.fullurl) ||
      !optional(v, "pageprops", out.pageprops,
                oneOptionalText<WikipediaPage::PageProps>("wikibase_item", &WikipediaPage::PageProps::wikibaseItem)))
    return false;
  // Tolerant: whatever is not a boolean here means "present".
  ReplyJson* missing = member(v, "missing");
  out.missing = missing && missing->is_boolean() && missing->get<bool>();
  return true;
});

const auto gdeltArticle = record<GDELTArticle>([](ReplyJson& v, GDELTArticle& out) {
  return required(v, "url", out.url, text) && required(v, "title", out.title, text) &&
         optional(v, "seendate", out.seenDate, text) && optional(v, "domain", out.domain, text);
});

const auto braveResult = record<BraveResponse::Result>([](ReplyJson& v, BraveResponse::Result& out) {
  return required(v, "title", out.title, text) && required(v, "url", out.url, text) &&
         optional(v, "description", out.description, text) && optional(v, "page_age", out.pageAge, text) &&
         optional(v, "profile", out.profile,
                  oneOptionalText<BraveResponse::Result::Profile>("long_name", &BraveResponse::Result::Profile::longName));
});
const auto braveWeb = record<BraveResponse::Web>([](ReplyJson& v, BraveResponse::Web& out) {
  return required(v, "results", out.results, listOf<BraveResponse::Result>(braveResult));
});

// What each reply's decoder reads, for the parser's filter.
const Kept kSearchHit{{{"id", nullptr}, {"label", nullptr}, {"description", nullptr}}};
const Kept kSearchReply{{{"search", &kSearchHit}}};

const Kept kQuantityMembers{{{"amount", nullptr}, {"unit", nullptr}}};
const Kept kDataValueMembers{{{"value", &kQuantityMembers}}};
const Kept kMainSnakMembers{{{"datavalue", &kDataValueMembers}}};
const Kept kClaimMembers{{{"mainsnak", &kMainSnakMembers}, {"rank", nullptr}}};
const Kept kClaimsMembers{{{"P2044", &kClaimMembers}}};
const Kept kSitelinkMembers{{{"title", nullptr}}};
const Kept kSitelinksMap{{}, &kSitelinkMembers};
const Kept kEntityMembers{{{"claims", &kClaimsMembers}, {"sitelinks", &kSitelinksMap}}};
const Kept kEntitiesMap{{}, &kEntityMembers};
const Kept kEntityDataReply{{{"entities", &kEntitiesMap}}};

const Kept kPagePropsMembers{{{"wikibase_item", nullptr}}};
const Kept kPageMembers{{{"title", nullptr},
                         {"extract", nullptr},
                         {"fullurl", nullptr},
                         {"pageprops", &kPagePropsMembers},
                         {"missing", nullptr}}};
const Kept kQueryMembers{{{"pages", &kPageMembers}}};
const Kept kWikipediaReply{{{"query", &kQueryMembers}}};

const Kept kArticleMembers{{{"url", nullptr}, {"title", nullptr}, {"seendate", nullptr}, {"domain", nullptr}}};
const Kept kGdeltReply{{{"articles", &kArticleMembers}}};

const Kept kProfileMembers{{{"long_name", nullptr}}};
const Kept kResultMembers{{{"title", nullptr},
                           {"url", nullptr},
                           {"description", nullptr},
                           {"page_age", nullptr},
                           {"profile", &kProfileMembers}}};
const Kept kWebMembers{{{"results", &kResultMembers}}};
const Kept kBraveReply{{{"web", &kWebMembers}}};

}  // namespace

const WikidataEntityDataResponse::Entity::Claims WikidataEntityDataResponse::Entity::Claims::empty{};

KnowledgeReplyDecoding<WikidataSearchResponse> WikidataSearchResponse::decode(std::string_view body) {
  const auto hit = record<WikidataSearchEntity>([](ReplyJson& v, WikidataSearchEntity& out) {
    return required(v, "id", out.id, text) && required(v, "label", out.label, text) &&
           optional(v, "description", out.description, text);
  });
  return decodeReply<WikidataSearchResponse>(
      body, kSearchReply, record<WikidataSearchResponse>([hit](ReplyJson& v, WikidataSearchResponse& out) {
        return required(v, "search", out.search, listOf<WikidataSearchEntity>(hit));
      }));
}

KnowledgeReplyDecoding<WikidataEntityDataResponse> WikidataEntityDataResponse::decode(std::string_view body) {
  return decodeReply<WikidataEntityDataResponse>(
      body, kEntityDataReply, record<WikidataEntityDataResponse>([](ReplyJson& v, WikidataEntityDataResponse& out) {
        return required(v, "entities", out.entities, mapOf<Entity>(entity));
      }));
}

KnowledgeReplyDecoding<WikipediaResponse> WikipediaResponse::decode(std::string_view body) {
  const auto query = record<Query>(
      [](ReplyJson& v, Query& out) { return required(v, "pages", out.pages, listOf<WikipediaPage>(wikipediaPage)); });
  return decodeReply<WikipediaResponse>(body, kWikipediaReply, record<WikipediaResponse>([query](ReplyJson& v, WikipediaResponse& out) {
                                          return required(v, "query", out.query, query);
                                        }));
}

KnowledgeReplyDecoding<GDELTResponse> GDELTResponse::decode(std::string_view body) {
  return decodeReply<GDELTResponse>(body, kGdeltReply, record<GDELTResponse>([](ReplyJson& v, GDELTResponse& out) {
                                      return required(v, "articles", out.articles, listOf<GDELTArticle>(gdeltArticle));
                                    }));
}

KnowledgeReplyDecoding<BraveResponse> BraveResponse::decode(std::string_view body) {
  return decodeReply<BraveResponse>(
      body, kBraveReply, record<BraveResponse>([](ReplyJson& v, BraveResponse& out) { return optional(v, "web", out.web, braveWeb); }));
}

}  // namespace kiv
