#include "platform/URLComponents.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kiv {

namespace {

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct CurlURLFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

std::optional<std::string> curlPart(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

bool isSchemeText(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The generic split of RFC 3986, appendix B, done by hand: scheme ":" ["//" authority] path
// ["?" query] ["#" fragment], then the authority into user, password, host and port.
std::optional<URLComponents> splitAsWritten(std::string_view text) {
  URLComponents parts;
  if (auto hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (auto question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  auto colon = text.find(':');
  if (colon == std::string_view::npos || !isSchemeText(text.substr(0, colon))) return std::nullopt;
  if (text.substr(0, colon).find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  parts.scheme = std::string(text.substr(0, colon));
  text = text.substr(colon + 1);
  if (text.starts_with("//")) {
    text = text.substr(2);
    auto end = text.find('/');
    std::string_view authority = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      if (auto c = userinfo.find(':'); c != std::string_view::npos) {
        parts.user = std::string(userinfo.substr(0, c));
        parts.password = std::string(userinfo.substr(c + 1));
      } else {
        parts.user = std::string(userinfo);
      }
    }
    // A port follows the last colon, unless that colon is inside an IPv6 literal.
    auto portColon = authority.rfind(':');
    auto bracket = authority.rfind(']');
    if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
      parts.port = std::string(authority.substr(portColon + 1));
      authority = authority.substr(0, portColon);
    }
    parts.host = std::string(authority);
  }
  parts.path = std::string(text);
  return parts;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view url) {
  std::unique_ptr<CURLU, CurlURLFree> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string text(url);
  if (text.size() != url.size() || text.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
    return std::nullopt;
  auto parts = splitAsWritten(url);
  if (!parts) return std::nullopt;
  // Both readings must name the same scheme and host; where they differ the text is
  // ambiguous, and an ambiguous URL is treated as no URL at all.
  auto scheme = curlPart(handle.get(), CURLUPART_SCHEME);
  auto host = curlPart(handle.get(), CURLUPART_HOST);
  if (!scheme || lowercase(*scheme) != lowercase(*parts->scheme)) return std::nullopt;
  if (host.has_value() != parts->host.has_value()) {
    return std::nullopt;
  }
  if (host && lowercase(*host) != lowercase(*parts->host)) return std::nullopt;
  return parts;
}

std::optional<std::string> URLComponents::percentDecodedPath() const {
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, path.data(), static_cast<int>(path.size()), &length);
  if (decoded == nullptr) return std::nullopt;
  std::string out(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return out;
}

}  // namespace kiv
