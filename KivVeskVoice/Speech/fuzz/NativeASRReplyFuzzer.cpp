// Feeds the worker's output, as the client buffers it (at most its buffer limit), to the reply
// reader one line at a time, as the client splits it at line feeds.
#include "KivVeskVoice/Speech/NativeASRWorkerClient.h"
#include "testsupport/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kiv::NativeASRWorkerClient::maximumBufferedBytes) return 0;
  const std::string_view output = kiv::fuzz::bytes(data, size);
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string_view::npos; start = end + 1) {
    (void)kiv::NativeASRWorkerClient::decodeReply(output.substr(start, end - start));
  }
  (void)kiv::NativeASRWorkerClient::decodeReply(output.substr(start));
  return 0;
}
