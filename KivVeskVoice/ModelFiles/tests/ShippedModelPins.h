#pragma once
// What the tests of the shipped model resources share: where the resources are, the hosting
// service the application downloads from, the exact form every pinned address must have, and
// small edits that break a resource's text in one place.
#include "common/PrivateFiles.h"
#include "platform/URLComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiv::testing {

// The resources folder as it is copied into the application, untouched.
inline std::filesystem::path shippedResources() {
  return std::filesystem::path(KIV_TEST_SOURCE_DIR).parent_path() / "Resources";
}

inline std::string shippedResourceText(std::string_view name) {
  auto text = readFile(shippedResources() / name, 64 * 1024);
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or(std::string());
}

// The model hosting service every model file comes from.
inline const std::string kModelHostingService = "huggingface.co";

// "https://<host><path>" exactly: nothing more (no port, user, query or fragment, not even an
// empty one) and nothing folded or decoded.
inline bool isExactHTTPSURL(const std::string& url, const std::string& host, const std::string& path) {
  auto parts = URLComponents::parse(url);
  return parts && parts->scheme == "https" && parts->host == host && !parts->port && !parts->user && !parts->password &&
         !parts->query && !parts->fragment && parts->path == path;
}

// `text` with the first `from` replaced by `to`; a test that meant to change something fails
// when `from` is not there.
inline std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not in the resource: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline std::string upperCased(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace kiv::testing
