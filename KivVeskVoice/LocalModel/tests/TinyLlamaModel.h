#pragma once
// Writes a tiny random-weight llama-architecture model (two blocks, embedding 64, a small
// SentencePiece-style vocabulary) so tests exercise the real library without a download.
#include <filesystem>

namespace kiv::testing {

struct TinyLlamaOptions {
  unsigned seed = 7;
  // All-zero output norm makes every logit equal, so greedy sampling picks token 0, which is
  // the end-of-sequence token here: generation stops at once.
  bool zeroOutputNorm = false;
};

void writeTinyLlamaModel(const std::filesystem::path& path, const TinyLlamaOptions& options = {});

}  // namespace kiv::testing
