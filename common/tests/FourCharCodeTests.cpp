#include "common/FourCharCode.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv {
namespace {

static_assert(fourCharCode("who?") == 2003332927u);
static_assert(fourCharCode("usb ") == 0x75736220u);

TEST(FourCharCode, StatusTextShowsPrintableCodesWithTheirNumber) {
  struct Case {
    std::int32_t status;
    const char* text;
  };
  const Case cases[] = {
      {static_cast<std::int32_t>(fourCharCode("who?")), "'who?' / 2003332927"},
      {static_cast<std::int32_t>(fourCharCode("nope")), "'nope' / 1852797029"},
      {static_cast<std::int32_t>(fourCharCode("abcd")), "'abcd' / 1633837924"},
      {static_cast<std::int32_t>(fourCharCode("!obj")), "'!obj' / 560947818"},
      {0x20202020, "'    ' / 538976288"},   // all blanks are printable
      {0x7E7E7E7E, "'~~~~' / 2122219134"},   // the last printable byte
      {-50, "-50"},                           // 0xFFFFFFCE: not printable
      {0, "0"},
      {6, "6"},
      {0x1F616263, "526475875"},              // one control byte is enough to fall back
      {0x7F616263, "2137088611"},             // DEL is not printable
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(fourCharCodeStatusText(c.status), c.text) << c.status;
}

}  // namespace
}  // namespace kiv
