#pragma once
// A small stand-in for the local model file: content of a given size, and the descriptor the
// application would build for it with 127.0.0.1 as the pinned host.
#include "KivVeskVoice/LocalModel/Gemma4ModelDescriptor.h"
#include "common/Sha256.h"

#include <string>

namespace kiv::testing {

inline const std::string kGemmaTestHost = "127.0.0.1";
inline const std::string kGemmaTestRevision = "89abcdef0123456789abcdef0123456789abcdef";

inline std::string gemmaTestContent(std::size_t size, char seed = 'g') {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(seed + i * 37 % 241);
  return content;
}

inline Gemma4ModelDescriptor gemmaTestDescriptor(const std::string& content) {
  return Gemma4ModelDescriptor::kivVoiceDefault(Gemma4ModelPin{
      kGemmaTestHost, kGemmaTestRevision, static_cast<std::int64_t>(content.size()), sha256Hex(content), ""});
}

// The path the descriptor downloads from.
inline std::string gemmaTestPath() {
  return std::string(Gemma4ModelDescriptor::kRepositoryPath) + "/resolve/" + kGemmaTestRevision +
         "/gemma-4-E2B_q4_0-it.gguf";
}

}  // namespace kiv::testing
