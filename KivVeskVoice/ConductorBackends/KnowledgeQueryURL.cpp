#include "KivVeskVoice/ConductorBackends/KnowledgeQueryURL.h"

#include "platform/URLComponents.h"

namespace kiv {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void appendEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

}  // namespace

std::optional<std::string> knowledgeQueryURL(std::string_view host, std::string_view path,
                                             std::span<const URLQueryItem> queryItems) {
  std::string url = "https://";
  url += host;
  url += path;
  for (std::size_t i = 0; i < queryItems.size(); ++i) {
    url += i == 0 ? '?' : '&';
    appendEncoded(url, queryItems[i].first);
    url += '=';
    appendEncoded(url, queryItems[i].second);
  }
  auto parts = URLComponents::parse(url);
  if (!parts || !parts->host || parts->host->empty() || parts->host != host) return std::nullopt;
  return url;
}

}  // namespace kiv
