#pragma once
// What is known about one Whisper model on disk, as the settings and the session controller
// observe it.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct WhisperModelState {
  struct Downloading {
    std::int64_t received = 0;
    std::int64_t total = 0;
    bool operator==(const Downloading&) const = default;
  };
  struct Failed {
    std::string message;  // one user-facing sentence
    bool operator==(const Failed&) const = default;
  };
  struct NotInstalled {
    bool operator==(const NotInstalled&) const = default;
  };
  struct Checking {
    bool operator==(const Checking&) const = default;
  };
  struct Verifying {
    bool operator==(const Verifying&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };

  using Case = std::variant<Downloading, Failed, NotInstalled, Checking, Verifying, Ready>;

  template <class C>
    requires std::is_constructible_v<Case, C>
  WhisperModelState(C value) : value(std::move(value)) {}

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }

  Case value;
  bool operator==(const WhisperModelState&) const = default;
};

// For test messages and log lines: "downloading(3/10)", "failed(…)", "ready", …
std::string describe(const WhisperModelState& state);

}  // namespace kiv
