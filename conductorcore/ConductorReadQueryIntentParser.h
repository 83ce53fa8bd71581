#pragma once
// Turns a short spoken read-only request (identify a song, find files, the weather, news, a web
// search or a factual question) in Japanese, English, Chinese, Korean, German, French or
// Spanish into a read-query intent by fixed patterns. Orders to change, send, buy or open
// something are refused, and a request that names more than one thing is ambiguous.
#include "conductorcore/ConductorReadQueryPayload.h"

#include <string_view>
#include <variant>

namespace kiv {

struct ConductorReadQueryIntentParserResult {
  struct Intent {
    ConductorReadQueryIntent intent;
    friend bool operator==(const Intent&, const Intent&) = default;
  };
  struct Ambiguous {
    friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
  };
  struct NoMatch {
    friend bool operator==(const NoMatch&, const NoMatch&) = default;
  };
  struct RejectedInput {
    friend bool operator==(const RejectedInput&, const RejectedInput&) = default;
  };
  std::variant<Intent, Ambiguous, NoMatch, RejectedInput> value;

  const ConductorReadQueryIntent* intent() const {
    auto* i = std::get_if<Intent>(&value);
    return i ? &i->intent : nullptr;
  }

  friend bool operator==(const ConductorReadQueryIntentParserResult&,
                         const ConductorReadQueryIntentParserResult&) = default;
};

namespace ConductorReadQueryIntentParser {

inline constexpr std::size_t maximumTranscriptScalars = 256;

ConductorReadQueryIntentParserResult parse(std::string_view transcript);

}  // namespace ConductorReadQueryIntentParser
}  // namespace kiv
