#pragma once

namespace kiv {

// Builds one visitor from several lambdas, for std::visit over an error or payload variant.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace kiv
