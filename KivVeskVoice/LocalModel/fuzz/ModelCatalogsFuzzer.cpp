// Feeds one resource text to each reader of a pinned model list: the Whisper catalog, the local
// language model's descriptor and the native engine's catalog, then checks what they read as
// the managers do before any download.
#include "KivVeskVoice/LocalModel/Gemma4ModelDescriptor.h"
#include "KivVeskVoice/Speech/NativeASRArtifact.h"
#include "KivVeskVoice/Whisper/WhisperModelCatalog.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = kiv::fuzz::bytes(data, size);
  const auto whisper = kiv::WhisperModelCatalog::fromJSON(text);
  (void)whisper.all();
  const auto pin = kiv::Gemma4ModelPin::fromJSON(text);
  (void)kiv::Gemma4ModelDescriptor::kivVoiceDefault(pin);
  for (const auto& artifact : kiv::NativeASRArtifact::decodeCatalog(text)) {
    (void)artifact.validate("huggingface.co");
    (void)kiv::NativeASRArtifact::totalBytes(artifact.files);
  }
  return 0;
}
