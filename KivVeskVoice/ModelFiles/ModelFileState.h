#pragma once
// What is known about one downloadable model file on disk, as the settings, the session
// controller and the views observe it. The Whisper models and the local language model share it.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct ModelFileState {
  struct Downloading {
    std::int64_t received = 0;
    std::int64_t total = 0;
    bool operator==(const Downloading&) const = default;
  };
  struct Failed {
    std::string message;  // one user-facing sentence
    // A file was there and failed its check (it was removed); otherwise no file ever arrived
    // (a failed download) or none could be looked at.
    bool fileRejected = false;
    bool operator==(const Failed&) const = default;
  };
  struct NotInstalled {
    bool operator==(const NotInstalled&) const = default;
  };
  // Before the check of an installed file (the Whisper models); the local language model
  // checks in Verifying alone.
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
  ModelFileState(C value) : value(std::move(value)) {}

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }

  Case value;
  bool operator==(const ModelFileState&) const = default;
};

// For test messages and log lines: "downloading(3/10)", "failed(…)", "ready", …
std::string describe(const ModelFileState& state);

}  // namespace kiv
