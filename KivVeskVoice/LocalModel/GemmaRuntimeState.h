#pragma once
// The local language model's load state as the session controller sees it.
#include <string>
#include <variant>

namespace kiv {

struct GemmaRuntimeState {
  struct LoadFailed {
    std::string message;
    friend bool operator==(const LoadFailed&, const LoadFailed&) = default;
  };
  struct Unavailable {
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  struct Verified {
    friend bool operator==(const Verified&, const Verified&) = default;
  };
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Active {
    friend bool operator==(const Active&, const Active&) = default;
  };
  using Value = std::variant<LoadFailed, Unavailable, Verified, Loading, Active>;

  GemmaRuntimeState() : value(Unavailable{}) {}
  template <class C>
    requires std::is_constructible_v<Value, C>
  GemmaRuntimeState(C c) : value(std::move(c)) {}  // NOLINT: a state is its case

  Value value;
  friend bool operator==(const GemmaRuntimeState&, const GemmaRuntimeState&) = default;
};

}  // namespace kiv
