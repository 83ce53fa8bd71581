// Feeds arbitrary bytes to the bridge's decoders: as a whole frame, as a stream header, and as
// a payload behind a matching header so that the JSON reader sees every input. A request
// that decodes must survive encoding and decoding again unchanged.
#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputMethodInsertRequest.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "inputbridge/KivVoiceInputMethodResponse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

using kiv::KivVoiceInputBridgeFrame;
using Request = kiv::KivVoiceInputMethodInsertRequest;

void checkRequest(const Request& request) {
  auto encoded = KivVoiceInputBridgeFrame::encode(request);
  if (!encoded) {
    // Only an instant too large for a double (read as infinity) or a frame over the ceiling
    // (escapes written longer than they were read) has no encoding.
    bool finite = std::isfinite(kiv::millisecondsSince1970(request.issuedAt)) &&
                  std::isfinite(kiv::millisecondsSince1970(request.expiresAt));
    if (finite && encoded.error() != kiv::KivVoiceInputBridgeFrameError::frameTooLarge) __builtin_trap();
    return;
  }
  auto decoded = KivVoiceInputBridgeFrame::decode<Request>(*encoded);
  if (!decoded || !(*decoded == request)) __builtin_trap();
  kiv::KivVoiceInputMethodRequestGate gate;
  auto now = request.issuedAt;
  if (gate.consume(request, now) && gate.consume(request, now).error() !=
                                        kiv::KivVoiceInputMethodRequestError::requestAlreadyConsumed)
    __builtin_trap();
}

void decodeFrame(std::span<const std::uint8_t> frame) {
  (void)KivVoiceInputBridgeFrame::decode<kiv::KivVoiceInputMethodResponse>(frame);
  if (auto request = KivVoiceInputBridgeFrame::decode<Request>(frame)) checkRequest(*request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  decodeFrame(input);
  if (size >= KivVoiceInputBridgeFrame::headerLength)
    (void)KivVoiceInputBridgeFrame::payloadLength(input.first(KivVoiceInputBridgeFrame::headerLength));
  auto framed = KivVoiceInputBridgeFrame::framePayload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (framed) decodeFrame(*framed);
  return 0;
}
