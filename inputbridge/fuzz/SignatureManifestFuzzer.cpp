// Feeds arbitrary bytes to the signature manifest reader, as the code-signing check reads a file
// of at most 64 KiB beside an executable. A manifest that reads must render and read back the same.
#include "inputbridge/CodeSignatureManifest.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kiv::CodeSignatureManifest::maximumFileBytes) return 0;
  auto manifest = kiv::CodeSignatureManifest::parse(kiv::fuzz::bytes(data, size));
  if (!manifest) return 0;
  if (manifest->executableSHA256.size() != 32) __builtin_trap();
  auto again = kiv::CodeSignatureManifest::parse(manifest->render());
  if (!again || !(*again == *manifest)) __builtin_trap();
  return 0;
}
