#include "common/CanonicalJson.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(CanonicalJson, WritesWorkedByteStrings) {
  struct Case {
    Json value;
    std::string expected;
  };
  const Case cases[] = {
      {Json::object({{"b", 1}, {"a", "x/y"}, {"C", nullptr}}), R"({"C":null,"a":"x/y","b":1})"},
      {Json(1700000000000.0), "1700000000000"},
      {Json(-0.0), "0"},
      {Json(0.1), "0.1"},
      {Json(1.5e-7), "1.5e-07"},
      {Json(1e21), "1000000000000000000000"},
      {Json(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {Json("tab\tquote\"back\\nul" + std::string(1, '\0') + "\x1f"),
       R"("tab\tquote\"back\\nul\u0000\u001f")"},
      {Json("é日本🎤"), "\"é日本🎤\""},
      {Json::array({true, false, Json::array(), Json::object()}), "[true,false,[],{}]"},
      {Json::object({{"z", Json::object({{"y", 2}, {"x", 1.25}})}}), R"({"z":{"x":1.25,"y":2}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalJson(c.value), c.expected) << c.expected;
}

TEST(CanonicalJson, KeysSortByBytesNotLocale) {
  Json j = Json::object({{"é", 1}, {"z", 2}, {"Z", 3}, {"_0", 4}});
  EXPECT_EQ(canonicalJson(j), "{\"Z\":3,\"_0\":4,\"z\":2,\"é\":1}");
}

TEST(CanonicalJson, NonFiniteBecomesNull) {
  EXPECT_EQ(canonicalJson(Json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(canonicalJson(Json(std::nan(""))), "null");
}

TEST(CanonicalJson, ShortestFormReadsBack) {
  for (double d : {0.30000000000000004, 1.0 / 3.0, 123456.789, -2.5e-300}) {
    auto text = canonicalJson(Json(d));
    EXPECT_EQ(std::stod(text), d) << text;
  }
}

TEST(CanonicalJson, ParseRejectsBadText) {
  EXPECT_FALSE(parseJson("{\"a\":").has_value());
  EXPECT_FALSE(parseJson("").has_value());
  ASSERT_TRUE(parseJson(R"({"a":[1,2]})").has_value());
}

}  // namespace
}  // namespace kiv
