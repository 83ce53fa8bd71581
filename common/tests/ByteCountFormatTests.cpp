#include "common/ByteCountFormat.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

TEST(ByteCountFormat, DecimalUnitsWithTheirDigitsAndRounding) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "Zero KB"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999'499, "999 KB"},
      {999'500, "1 MB"},  // rounds up into the next unit
      {57'400'000, "57.4 MB"},
      {805'306'368, "805.3 MB"},
      {1'000'000, "1 MB"},  // no trailing ".0"
      {999'950'000, "1 GB"},
      {1'500'000'000, "1.5 GB"},
      {1'624'555'275, "1.62 GB"},
      {1'625'000'000, "1.63 GB"},  // half rounds up
      {2'430'000'000'000, "2.43 TB"},
      {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
      {-1, "-1 byte"},
      {-1'500'000, "-1.5 MB"},
      {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatByteCount(c.bytes), c.text) << c.bytes;
}

TEST(ByteCountFormat, UsesTheGivenDecimalSeparatorWithLeadingZerosKept) {
  EXPECT_EQ(formatByteCount(1'050'000'000, ","), "1,05 GB");
  EXPECT_EQ(formatByteCount(805'306'368, ","), "805,3 MB");
  EXPECT_EQ(formatByteCount(12'000, ","), "12 KB");
}

}  // namespace
}  // namespace kiv
