#pragma once
// File URLs of application bundles: made from an absolute path, and read back into one.
#include <optional>
#include <string>
#include <string_view>

namespace kiv::ConductorFileURL {

// A directory file URL ("file:///System/Applications/System%20Settings.app/"): every byte
// outside the unreserved characters and "/" percent-encoded, ending in "/".
std::string directoryURL(std::string_view absolutePath);

// The percent-decoded path of a "file" URL (scheme in any letter case), without a closing "/"
// (unless it is the root); nothing else is standardized or resolved. None for another scheme, a text that is not a URL, a relative
// path, or an encoded NUL.
std::optional<std::string> path(std::string_view url);

}  // namespace kiv::ConductorFileURL
