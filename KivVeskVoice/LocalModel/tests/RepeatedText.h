#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::testing {

// `piece` written `n` times: long inputs measured in scalars or bytes.
inline std::string repeated(std::string_view piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

}  // namespace kiv::testing
