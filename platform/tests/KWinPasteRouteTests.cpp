// Which targets the KWin paste route refuses because they would take the text twice.
#include "platform/linux/KWinPasteRoute.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

namespace kiv {
namespace {

TEST(KWinPasteRoute, LibreOfficeWithItsQtOrKdeLookTakesThePasteTwice) {
  const struct {
    const char* line;
    bool twice;
  } cases[] = {
      {"7f1c2a000000-7f1c2a1e0000 r-xp 00000000 08:01 123 /usr/lib/libreoffice/program/libvclplug_kf5lo.so", true},
      {"7f1c2a000000-7f1c2a1e0000 r-xp 00000000 08:01 123 /usr/lib/libreoffice/program/libvclplug_qt5lo.so", true},
      {"7f1c2a000000-7f1c2a1e0000 r-xp 00000000 08:01 123 /usr/lib/libreoffice/program/libvclplug_gtk3lo.so", false},
      {"7f1c2a000000-7f1c2a1e0000 r-xp 00000000 08:01 123 /usr/lib/libreoffice/program/libmergedlo.so", false},
      // A name that only ends like the library is some other file.
      {"7f1c2a000000-7f1c2a1e0000 r-xp 00000000 08:01 123 /tmp/notlibvclplug_kf5lo.so", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(KWinFakeInputEventPostingAccess::mapsLibreOfficeQtLook(c.line), c.twice) << c.line;
  // This test program and no process at all are not LibreOffice.
  KWinFakeInputEventPostingAccess posting(nullptr);
  EXPECT_FALSE(posting.pasteArrivesTwice(::getpid()));
  EXPECT_FALSE(posting.pasteArrivesTwice(0));
}

}  // namespace
}  // namespace kiv
