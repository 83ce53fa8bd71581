#pragma once
// A URL split into its parts exactly as written: no letter case folded, no percent-encoding
// undone, no default port dropped, no dot segment removed. A part that is present but empty
// ("https://host/path?" has an empty query) is kept as an empty text; an absent part has no
// value. Checks that compare parts with pinned values rely on this: a normalizing parser would
// let "HTTPS://host:/path?" pass for "https://host/path".
//
// Parsing goes through libcurl's URL parser, which must accept the URL; the parts are then
// read from the text itself (generic URI syntax) and must agree with what libcurl found.
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct URLComponents {
  std::optional<std::string> scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Nothing when the text is not a URL, relative references included (no base is applied).
  static std::optional<URLComponents> parse(std::string_view url);

  // The path with its percent-encoding undone (through libcurl); nothing when libcurl fails.
  std::optional<std::string> percentDecodedPath() const;

  bool operator==(const URLComponents&) const = default;
};

}  // namespace kiv
