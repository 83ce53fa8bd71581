#include "platform/URLComponents.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using std::nullopt;

TEST(URLComponents, KeepsEveryPartAsWrittenAndEmptyPartsAsPresent) {
  struct Case {
    const char* url;
    std::optional<URLComponents> parts;
  };
  const Case cases[] = {
      {"https://models.example/a/b.bin",
       URLComponents{"https", nullopt, nullopt, "models.example", nullopt, "/a/b.bin", nullopt, nullopt}},
      // No case folding, no default port dropped, no decoding, no dot segments removed.
      {"HTTPS://Models.Example:443/a/../B%2fc",
       URLComponents{"HTTPS", nullopt, nullopt, "Models.Example", "443", "/a/../B%2fc", nullopt, nullopt}},
      // Present but empty stays present.
      {"https://@h:/p?#", URLComponents{"https", "", nullopt, "h", "", "/p", "", ""}},
      {"https://u:@h/p", URLComponents{"https", "u", "", "h", nullopt, "/p", nullopt, nullopt}},
      {"https://u:pw@h:8443/p?q=1#frag", URLComponents{"https", "u", "pw", "h", "8443", "/p", "q=1", "frag"}},
      {"https://[::1]:8443/p", URLComponents{"https", nullopt, nullopt, "[::1]", "8443", "/p", nullopt, nullopt}},
      {"https://h", URLComponents{"https", nullopt, nullopt, "h", nullopt, "", nullopt, nullopt}},
      // Not URLs: relative references, spaces, no scheme.
      {"/whisper.cpp/resolve/x", nullopt},
      {"models.example/a", nullopt},
      {"https://h/a b", nullopt},
      {"", nullopt},
      // libcurl would read a host into a single slash; the text has none, so it is refused.
      {"https:/h/p", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(URLComponents::parse(c.url), c.parts) << c.url;
}

}  // namespace
}  // namespace kiv
