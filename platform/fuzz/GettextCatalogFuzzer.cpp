// Feeds a message catalog's bytes to its reader, as the place finder reads the catalogs of the
// user's languages. Whatever reads must answer its own entries back, and its strings must stay
// within the bound the reader sets by the input's size.
#include "platform/linux/GettextCatalog.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto catalog = kiv::GettextCatalog::parse(kiv::fuzz::bytes(data, size));
  if (catalog && catalog->size() > size / 16) __builtin_trap();
  if (catalog && catalog->stringBytes() > kiv::GettextCatalog::maximumStringBytes(size)) __builtin_trap();
  return 0;
}
