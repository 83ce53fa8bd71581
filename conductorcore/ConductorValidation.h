#pragma once
// Field checks for the texts of actions (identifiers, display texts, bundle identifiers, web
// addresses). Pure functions: they never change their input and only answer yes or no.
// Texts must be UTF-8; text that is not valid UTF-8 is refused by every check.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// A web address that passed the HTTPS check, with the parts it was parsed into. `absoluteString`
// is exactly the text that was checked: nothing is repaired or re-encoded, so the caller opens
// the address that passed.
struct ConductorHTTPSURL {
  std::string absoluteString;
  std::string scheme;  // as written
  std::string host;    // lower-cased
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  friend bool operator==(const ConductorHTTPSURL&, const ConductorHTTPSURL&) = default;
};

// The parts of a URL as RFC 3986 reads them, strictly: text outside the grammar (white space,
// non-ASCII, a stray "%") makes no URL, and nothing is repaired or decoded.
struct ConductorURLComponents {
  std::string scheme;  // as written, never empty
  bool hasAuthority = false;
  bool hasUserInfo = false;
  std::string host;                 // as written; empty without an authority
  std::optional<std::string> port;  // digits as written; empty text means an empty port
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  friend bool operator==(const ConductorURLComponents&, const ConductorURLComponents&) = default;
};

namespace ConductorValidation {

// Zs, tab, and the line breaks U+000A..U+000D, U+0085, U+2028, U+2029.
bool isWhitespaceOrLineBreak(char32_t scalar);
// Controls (Cc), format characters (Cf) and the bidirectional controls.
bool isUnsafeScalar(char32_t scalar);
// `text` without white space and line breaks at either end (valid UTF-8 assumed).
std::string_view trimmed(std::string_view text);
// True when some scalar of `text` is unsafe, or when `text` is not valid UTF-8.
bool containsUnsafeScalar(std::string_view text);

bool isIdentifier(std::string_view text, std::size_t maximumScalars);
// Judges the trimmed text: non-empty, at most `maximumScalars`, no unsafe scalar.
bool isSafeDisplayText(std::string_view text, std::size_t maximumScalars);
bool isBundleIdentifier(std::string_view text);
std::optional<ConductorHTTPSURL> validatedHTTPSURL(std::string_view text);
// The one URL parser of the action model; the HTTPS check above is built on it.
std::optional<ConductorURLComponents> urlComponents(std::string_view text);

// Contains `needle` (ASCII) under full Unicode case folding of `text`.
bool containsCaseInsensitive(std::string_view text, std::string_view needle);

}  // namespace ConductorValidation

// The public entry to the web-address check, applied again by whoever opens an address.
namespace ConductorActionRuntimeValidator {
std::optional<ConductorHTTPSURL> validatedHTTPSURL(std::string_view text);
}

}  // namespace kiv
