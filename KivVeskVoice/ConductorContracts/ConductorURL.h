#pragma once
// A link carried in a query result: the text exactly as received, with the scheme and host the
// action model's strict URL parser found in it. Only text that parses becomes a URL; whether a
// link is acceptable (HTTPS, a host) is the reader's check, not the value's.
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

class ConductorURL {
 public:
  static std::optional<ConductorURL> parse(std::string_view text);

  const std::string& absoluteString() const { return absoluteString_; }
  // As written, never empty.
  const std::string& scheme() const { return scheme_; }
  // As written; absent when the URL has no authority or an empty host ("https:///path").
  const std::optional<std::string>& host() const { return host_; }
  // The scheme is "https" in any letter case.
  bool hasHTTPSScheme() const;

  // Two URLs are equal when their texts are.
  friend bool operator==(const ConductorURL&, const ConductorURL&) = default;

 private:
  ConductorURL() = default;
  std::string absoluteString_;
  std::string scheme_;
  std::optional<std::string> host_;
};

}  // namespace kiv
