#include "conductorcore/ConductorValidation.h"

#include "common/TextUnits.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kiv {
namespace ConductorValidation {
namespace {

constexpr std::string_view identifierCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
constexpr std::string_view bundleIdentifierCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
constexpr std::string_view hostCharacters = "abcdefghijklmnopqrstuvwxyz0123456789.-";

bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool onlyCharactersOf(std::string_view text, std::string_view allowed) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// --- RFC 3986 parsing, strict: anything outside the grammar is malformed, never repaired. ---

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a %XX escape.
bool isEncodedRun(std::string_view s, std::string_view extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<ConductorURLComponents> urlComponents(std::string_view text) {
  ConductorURLComponents u;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon))
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  u.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!isEncodedRun(fragment, ":@/?")) return std::nullopt;
    u.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    if (!isEncodedRun(query, ":@/?")) return std::nullopt;
    u.query = std::string(query);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    u.hasAuthority = true;
    std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      if (!isEncodedRun(userInfo, ":")) return std::nullopt;
      u.hasUserInfo = true;
      authority = authority.substr(at + 1);
    }
    std::string_view hostPort = authority;
    std::string_view portText;
    bool hasPort = false;
    if (hostPort.starts_with('[')) {
      std::size_t close = hostPort.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view literal = hostPort.substr(1, close - 1);
      if (literal.empty() || !isEncodedRun(literal, ":")) return std::nullopt;
      u.host = std::string(hostPort.substr(0, close + 1));
      std::string_view after = hostPort.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        hasPort = true;
        portText = after.substr(1);
      }
    } else {
      std::size_t portColon = hostPort.find(':');
      std::string_view host = hostPort.substr(0, portColon);
      if (!isEncodedRun(host, "")) return std::nullopt;
      u.host = std::string(host);
      if (portColon != std::string_view::npos) {
        hasPort = true;
        portText = hostPort.substr(portColon + 1);
      }
    }
    if (hasPort) {
      if (!std::all_of(portText.begin(), portText.end(), isDigit)) return std::nullopt;
      u.port = std::string(portText);
    }
  }
  if (!isEncodedRun(rest, ":@/")) return std::nullopt;
  u.path = std::string(rest);
  return u;
}

bool isWhitespaceOrLineBreak(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isUnsafeScalar(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;  // the ASCII controls; no ASCII format character
  if (isBidiControl(c)) return true;
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isWhitespaceOrLineBreak(decodeScalar(text, next))) break;
    begin = next;
  }
  // Walk forward once more to find the end of the last scalar that is not white space.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    char32_t c = decodeScalar(text, pos);
    if (!isWhitespaceOrLineBreak(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

bool containsUnsafeScalar(std::string_view text) {
  if (!isValidUtf8(text)) return true;
  for (std::size_t pos = 0; pos < text.size();)
    if (isUnsafeScalar(decodeScalar(text, pos))) return true;
  return false;
}

bool isIdentifier(std::string_view text, std::size_t maximumScalars) {
  // Identifier characters are ASCII, so bytes and scalars coincide once the set is checked.
  return !text.empty() && text.size() <= maximumScalars && onlyCharactersOf(text, identifierCharacters);
}

bool isSafeDisplayText(std::string_view text, std::size_t maximumScalars) {
  if (!isValidUtf8(text)) return false;
  std::string_view t = trimmed(text);
  return !t.empty() && scalarCount(t) <= maximumScalars && !containsUnsafeScalar(t);
}

bool isBundleIdentifier(std::string_view text) {
  return text.size() <= 255 && text.find('.') != std::string_view::npos && !text.starts_with('.') &&
         !text.ends_with('.') && onlyCharactersOf(text, bundleIdentifierCharacters);
}

std::optional<ConductorHTTPSURL> validatedHTTPSURL(std::string_view text) {
  if (!isValidUtf8(text) || scalarCount(text) > 2048 || containsUnsafeScalar(text)) return std::nullopt;
  auto components = urlComponents(text);
  if (!components || asciiLower(components->scheme) != "https") return std::nullopt;
  if (components->hasUserInfo) return std::nullopt;
  std::optional<int> port;
  if (components->port && !components->port->empty()) {
    std::string_view digits = *components->port;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits != "443") return std::nullopt;
    port = 443;
  }
  if (!components->hasAuthority || components->host.empty()) return std::nullopt;
  std::string host = asciiLower(components->host);
  if (host.ends_with('.') || host.find('.') == std::string::npos || host == "localhost" || endsWith(host, ".local") ||
      !onlyCharactersOf(host, hostCharacters) || std::none_of(host.begin(), host.end(), isAlpha))
    return std::nullopt;
  return ConductorHTTPSURL{std::string(text), components->scheme, std::move(host),     port,
                           components->path,  components->query,  components->fragment};
}

bool containsCaseInsensitive(std::string_view text, std::string_view needle) {
  auto folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  auto foldedNeedle =
      icu::UnicodeString::fromUTF8(icu::StringPiece(needle.data(), static_cast<int32_t>(needle.size())));
  foldedNeedle.foldCase(U_FOLD_CASE_DEFAULT);
  return folded.indexOf(foldedNeedle) >= 0;
}

}  // namespace ConductorValidation

std::optional<ConductorHTTPSURL> ConductorActionRuntimeValidator::validatedHTTPSURL(std::string_view text) {
  return ConductorValidation::validatedHTTPSURL(text);
}

}  // namespace kiv
