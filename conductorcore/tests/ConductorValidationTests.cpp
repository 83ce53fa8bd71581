#include "conductorcore/ConductorIntentNormalizer.h"
#include "conductorcore/ConductorValidation.h"

#include "ConductorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace ConductorValidation;

using testing_support::repeat;

TEST(ConductorValidation, Identifiers) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool ok;
  };
  const Case cases[] = {
      {"system.audio.volume-up", 128, true},
      {"web.google-calendar", 128, true},
      {"A_z.0-9", 128, true},
      {repeat("a", 128), 128, true},
      {repeat("a", 129), 128, false},
      {"", 128, false},
      {"app mail", 128, false},
      {" app.mail", 128, false},  // identifiers are never trimmed
      {"app.mail ", 128, false},
      {"app.mäil", 128, false},
      {"app/mail", 128, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isIdentifier(c.text, c.limit), c.ok) << c.text;
}

TEST(ConductorValidation, SafeDisplayTextJudgesTheTrimmedText) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {" \n\t" + repeat("x", 128) + "  \r\n\u2028", true},  // surrounding blanks never count
      {repeat("é", 128), true},                             // scalars, not bytes
      {repeat("x", 129), false},
      {"   \n\t ", false},
      {"", false},
      {"two\nlines", false},
      {"tab\tinside", false},
      {"evil\u202Eexe", false},
      {"mark\u200Einside", false},
      {"👩\u200D💻", false},          // zero-width joiner
      {"soft\u00ADhyphen", false},  // format character
      {"bom\uFEFF", false},
      {"nul" + std::string(1, '\0') + "x", false},
      {"emoji \uFE0Evariation", true},    // variation selectors are marks, not format characters
      {"\u00A0\u3000Tokyo\u3000", true},  // no-break and ideographic space trim like blanks
      {"bad\xFFutf8", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeDisplayText(c.text, 128), c.ok) << c.text;
}

TEST(ConductorValidation, BundleIdentifiers) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"com.apple-dev.Mail2", true},
      {"com..apple", true},  // consecutive dots are accepted
      {"a.b", true},
      {"9com.-x", true},
      {"comapple", false},
      {".com.apple", false},
      {"com.apple.", false},
      {"com.apple_mail", false},
      {"com.apple mail", false},
      {"a." + repeat("b", 253), true},  // 255 characters
      {"a." + repeat("b", 254), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBundleIdentifier(c.text), c.ok) << c.text;
}

TEST(ConductorValidation, HTTPSAddresses) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::string longPath = "https://example.com/" + repeat("a", 2048 - 20);
  const Case cases[] = {
      {"https://example.com/path/to?q=1#frag", true},
      {"HTTPS://Example.COM/path", true},
      {"https://example.com:443/path", true},
      {"https://www.example.co.uk", true},
      {"https://example.com/a%20b", true},
      {longPath, true},  // exactly 2048 scalars
      {longPath + "a", false},
      {"http://example.com", false},
      {"https://example.com:8443/", false},
      {"https://user@example.com/", false},
      {"https://user:pw@example.com/", false},
      {"https://localhost/", false},
      {"https://intranet/", false},
      {"https://printer.local/", false},
      {"https://example.com./", false},
      {"https://192.168.1.10/", false},
      {"https://[::1]/", false},
      {"https://my_host.example.com/", false},
      {"https://exämple.com/", false},
      {" https://example.com", false},
      {"https://example.com/\tpath", false},
      {"https://example.com/a b", false},  // nothing is percent-encoded on our behalf
      {"https://example.com/%zz", false},  // malformed escape
      {"https://example.com/a#b#c", false},
      {"https:example.com", false},
      {"https:///path", false},
      {"example.com", false},
      {"javascript:alert(1)", false},
      {"https://example.com/\u202Egnp", false},
  };
  for (const auto& c : cases) {
    auto url = validatedHTTPSURL(c.text);
    EXPECT_EQ(url.has_value(), c.ok) << c.text;
    EXPECT_EQ(ConductorActionRuntimeValidator::validatedHTTPSURL(c.text), url) << c.text;
    if (url) {
      EXPECT_EQ(url->absoluteString, c.text);
    }
  }
}

TEST(ConductorValidation, HTTPSAddressKeepsItsParts) {
  auto url = validatedHTTPSURL("HTTPS://Example.com:443/a/b?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "top");
}

TEST(ConductorIntentNormalizer, FoldsToLettersDigitsAndSingleBlanks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  Open   MAIL!! ", "open mail"},
      {"Ｏｐｅｎ　Ｓａｆａｒｉ", "open safari"},  // full-width letters and ideographic space
      {"Crème Brûlée", "creme brulee"},
      {"Ångström – naïve café", "angstrom naive cafe"},
      {"don't stop-motion", "don t stop motion"},
      {"mp3 player 2000", "mp3 player 2000"},
      {"!!! 🎉 ... ✨", ""},
      {"", ""},
      {"メールを開いて", "メールを開いて"},             // one token without blanks
      {"メール、開いて。", "メール 開いて"},            // ideographic comma and full stop separate
      {"スーパー・マーケット", "スーパー マーケット"},  // prolonged sound mark stays, middle dot splits
      {"打开邮件", "打开邮件"},
      {"메일 열어줘", "메일 열어줘"},
      {"ｶﾞｲﾄﾞ", "ガイド"},  // half-width kana become full-width, voicing kept
      {"Straße", "strasse"},
      {"İstanbul", "istanbul"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConductorIntentNormalizer::normalize(c.text), c.expected) << c.text;
}

TEST(ConductorIntentNormalizer, SameResultForBothSidesOfAComparison) {
  EXPECT_EQ(ConductorIntentNormalizer::normalize("Öffne Kalender"),
            ConductorIntentNormalizer::normalize("offne kalender"));
  EXPECT_EQ(ConductorIntentNormalizer::normalize("e\u0301t\u00E9"), "ete");  // decomposed and precomposed
}

}  // namespace
}  // namespace kiv
