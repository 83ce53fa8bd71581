#pragma once
// The address of one online lookup request: "https://", the host, the path and the query items
// in the given order. Every byte of a name or value outside the unreserved characters (letters,
// digits, "-", ".", "_", "~") is percent-encoded, so the service reads back exactly the texts
// sent: a blank, "+", "&", "|", "*" or a non-ASCII letter never changes what it receives.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kiv {

using URLQueryItem = std::pair<std::string, std::string>;

// Nothing when the text built does not read as a URL (an empty or malformed host, say).
std::optional<std::string> knowledgeQueryURL(std::string_view host, std::string_view path,
                                             std::span<const URLQueryItem> queryItems);

}  // namespace kiv
