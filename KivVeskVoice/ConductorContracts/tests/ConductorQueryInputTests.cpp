#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"

#include <gtest/gtest.h>

#include <vector>

namespace kiv {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(ConductorQueryInputTest, NormalizesOrRefuses) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t bound;
    std::optional<std::string> expected;
  };
  const std::string place80 = repeat("東", 80);  // 3 bytes each: the bound counts scalars
  const Case cases[] = {
      {"spaces only", "   ", 80, std::nullopt},
      {"tabs and line breaks only", " \t\r\n\t ", 80, std::nullopt},
      {"empty", "", 80, std::nullopt},
      {"trailing line break trimmed", "report.pdf\n", 160, "report.pdf"},
      {"inner spaces kept", "  New   York  ", 80, "New   York"},
      {"tab inside refused", "quarterly\treport", 160, std::nullopt},
      {"line break inside refused", "quarterly\nreport", 160, std::nullopt},
      {"zero-width joiner refused", "family\u200Dphoto", 160, std::nullopt},
      {"soft hyphen refused", "re\u00ADport", 160, std::nullopt},
      {"no-break spaces at the ends trimmed", "\u00A0Kyoto\u00A0", 80, "Kyoto"},
      {"line separator and next line trimmed", "\u2028Kyoto\u0085", 80, "Kyoto"},
      {"exactly the bound", place80, 80, place80},
      {"one over the bound", place80 + "東", 80, std::nullopt},
      {"bound counted after trimming", "  " + place80 + "  ", 80, place80},
      {"combining mark is a scalar of its own", "e\u0301", 1, std::nullopt},
      {"bound zero", "a", 0, std::nullopt},
      {"negative bound", "a", -5, std::nullopt},
      {"invalid UTF-8", "caf\xC3", 80, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConductorQueryInput::normalized(c.text, c.bound), c.expected) << c.name;
  }
}

TEST(ConductorURLTest, KeepsTheTextAndFindsSchemeAndHost) {
  struct Case {
    const char* text;
    std::optional<std::string> scheme;  // absent: not a URL
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://Example.com:8443/a?b=c#d", "https", "Example.com"},
      {"HTTPS://example.com", "HTTPS", "example.com"},
      {"https:///path", "https", std::nullopt},
      {"https:example.com/path", "https", std::nullopt},
      {"mailto:someone@example.com", "mailto", std::nullopt},
      {"https://exa mple.com", std::nullopt, std::nullopt},
      {"https://例え.jp/", std::nullopt, std::nullopt},
      {"//example.com/relative", std::nullopt, std::nullopt},
      {"https://example.com/%zz", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto url = ConductorURL::parse(c.text);
    ASSERT_EQ(url.has_value(), c.scheme.has_value()) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), *c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
  }
}

TEST(UrlsAreSecureTest, EveryPresentLinkNeedsHttpsAndAHost) {
  auto link = [](const char* text) { return std::optional<ConductorURL>(*ConductorURL::parse(text)); };
  struct Case {
    const char* name;
    std::vector<std::optional<ConductorURL>> urls;
    bool expected;
  };
  const Case cases[] = {
      {"empty list", {}, true},
      {"absent entries only", {std::nullopt, std::nullopt}, true},
      {"https with a host", {link("https://example.com/a")}, true},
      {"upper-case scheme", {link("HTTPS://example.com")}, true},
      {"port and user are not examined", {link("https://user@example.com:8080/")}, true},
      {"plain http", {link("http://example.com")}, false},
      {"https without a host", {link("https:///path")}, false},
      {"https without an authority", {link("https:example.com")}, false},
      {"one bad link among good ones", {std::nullopt, link("https://a.example"), link("ftp://b.example")}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(urlsAreSecure(c.urls), c.expected) << c.name;
}

}  // namespace
}  // namespace kiv
