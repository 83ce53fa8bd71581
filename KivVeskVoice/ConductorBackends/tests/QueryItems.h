#pragma once
// Reads a request's address back as the service would: the path and the query's name/value
// pairs in order, percent-encoding undone ("+" stays "+"), so tests compare what is received
// rather than one way of encoding it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::testing {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

inline std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = hex(text[i + 1]), low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The target or URL split at "?": everything before it, and the decoded pairs after it.
struct DecodedTarget {
  std::string beforeQuery;
  QueryPairs query;
  bool operator==(const DecodedTarget&) const = default;
};

inline std::optional<DecodedTarget> decodedTarget(std::string_view target) {
  DecodedTarget out;
  const std::size_t mark = target.find('?');
  out.beforeQuery = std::string(target.substr(0, mark));
  if (mark == std::string_view::npos) return out;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t equals = pair.find('=');
    auto name = percentDecoded(pair.substr(0, equals));
    auto value = percentDecoded(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    out.query.emplace_back(std::move(*name), std::move(*value));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

}  // namespace kiv::testing
