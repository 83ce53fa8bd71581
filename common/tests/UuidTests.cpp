#include "common/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

TEST(Uuid, RandomIsVersion4UpperCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto u = Uuid::random();
    auto s = u.string();
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos);
    EXPECT_EQ(s.find_first_of("abcdef"), std::string::npos);
    EXPECT_TRUE(seen.insert(s).second);
    EXPECT_EQ(Uuid::parse(s), u);
  }
}

TEST(Uuid, ParsesEitherCaseAndRejectsOtherForms) {
  auto lower = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->string(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  for (const char* bad : {"", "6ba7b8109dad11d180b400c04fd430c8", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
                          "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "6ba7b810-9dad-11d1-80b4_00c04fd430c8"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  EXPECT_TRUE(Uuid().isNil());
}

}  // namespace
}  // namespace kiv
