// Feeds the preferences file's text, as the store reads it at start (within its size limit), to
// its reader and to its salvage of a damaged file. Values that read must write and read back the
// same.
#include "platform/linux/JsonFilePreferencesStore.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kiv::fuzz::bytes(data, size);
  // What a damaged file still yields is written back as it is.
  const auto kept = kiv::JsonFilePreferencesStore::salvage(text);
  const auto keptAgain = kiv::JsonFilePreferencesStore::decode(kiv::JsonFilePreferencesStore::encode(kept));
  if (!keptAgain || !(*keptAgain == kept)) __builtin_trap();
  auto values = kiv::JsonFilePreferencesStore::decode(text);
  if (!values) return 0;
  auto again = kiv::JsonFilePreferencesStore::decode(kiv::JsonFilePreferencesStore::encode(*values));
  if (!again || !(*again == *values)) __builtin_trap();
  return 0;
}
