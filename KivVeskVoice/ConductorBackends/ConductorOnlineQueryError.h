#pragma once
// The failures of every online lookup, each with the sentence the user sees. The sentences are
// shown as they stand, never looked up in a translation table. A cancellation is none of
// these: it is the asynchronous shape's own result.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct ConductorOnlineQueryError {
  struct HttpStatus {
    int statusCode = 0;
    bool operator==(const HttpStatus&) const = default;
  };
#define KIV_ONLINE_QUERY_CASE(Name) \
  struct Name {                     \
    bool operator==(const Name&) const = default; \
  };
  KIV_ONLINE_QUERY_CASE(InvalidRequest)
  KIV_ONLINE_QUERY_CASE(InsecureTransport)
  KIV_ONLINE_QUERY_CASE(UnexpectedHost)
  KIV_ONLINE_QUERY_CASE(TimedOut)
  KIV_ONLINE_QUERY_CASE(ResponseTooLarge)
  KIV_ONLINE_QUERY_CASE(InvalidResponse)
  KIV_ONLINE_QUERY_CASE(UnsupportedContentType)
  KIV_ONLINE_QUERY_CASE(DecodingFailed)
  KIV_ONLINE_QUERY_CASE(ServiceUnavailable)
  // No connection could be made at all: offline, or the name does not resolve.
  KIV_ONLINE_QUERY_CASE(Unreachable)
#undef KIV_ONLINE_QUERY_CASE

  using Case = std::variant<HttpStatus, InvalidRequest, InsecureTransport, UnexpectedHost, TimedOut,
                            ResponseTooLarge, InvalidResponse, UnsupportedContentType, DecodingFailed,
                            ServiceUnavailable, Unreachable>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  ConductorOnlineQueryError(C value) : value(std::move(value)) {}  // NOLINT: a case converts

  std::string errorDescription() const;

  Case value;
  bool operator==(const ConductorOnlineQueryError&) const = default;
};

}  // namespace kiv
