// Feeds the preferences file's text, as the store reads it at start (within its size limit), to
// its reader. Values that read must write and read back the same.
#include "platform/linux/JsonFilePreferencesStore.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto values = kiv::JsonFilePreferencesStore::decode(kiv::fuzz::bytes(data, size));
  if (!values) return 0;
  auto again = kiv::JsonFilePreferencesStore::decode(kiv::JsonFilePreferencesStore::encode(*values));
  if (!again || !(*again == *values)) __builtin_trap();
  return 0;
}
