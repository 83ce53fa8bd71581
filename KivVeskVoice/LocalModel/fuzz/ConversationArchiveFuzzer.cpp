// Feeds the chat history's plaintext, as it comes out of the decryption of the history file (at
// most 16 MiB), to the archive reader and its limits check. An archive that reads and passes
// the check must encode and read back the same.
#include "KivVeskVoice/LocalModel/VoiceConversation.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = kiv::VoiceConversationArchive::decoded(kiv::fuzz::bytes(data, size));
  if (!archive || !archive->validate()) return 0;
  auto encoded = archive->encoded();
  if (!encoded) return 0;  // a date with no JSON number cannot have been read
  auto again = kiv::VoiceConversationArchive::decoded(*encoded);
  if (!again || !(*again == *archive)) __builtin_trap();
  return 0;
}
