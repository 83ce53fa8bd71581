#pragma once
// The Whisper model as the runtime holds it, as the application shows it.
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct WhisperRuntimeState {
  struct Loading {
    std::filesystem::path modelURL;
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  struct Ready {
    std::filesystem::path modelURL;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Failed {
    std::filesystem::path modelURL;
    std::string message;
    // The file itself could not be loaded (a damaged file, one too large for the memory): no
    // recording can use it until a load succeeds. Otherwise a transcription failed with the
    // model loaded, and the next session tries again.
    bool cannotLoad = false;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Inactive {
    friend bool operator==(const Inactive&, const Inactive&) = default;
  };

  using Case = std::variant<Loading, Ready, Failed, Inactive>;

  WhisperRuntimeState() : value(Inactive{}) {}
  template <class C>
    requires std::is_constructible_v<Case, C>
  WhisperRuntimeState(C value) : value(std::move(value)) {}

  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value);
  }
  // Loading or ready with exactly this file.
  bool isPreparingOrReady(const std::filesystem::path& modelURL) const;
  bool isReady(const std::filesystem::path& modelURL) const;
  // The load of exactly this file failed: its sentence; absent in every other state.
  std::optional<std::string> loadFailure(const std::filesystem::path& modelURL) const;

  Case value;
  friend bool operator==(const WhisperRuntimeState&, const WhisperRuntimeState&) = default;
};

// For test messages: "loading(/m.bin)", "ready(/m.bin)", "failed(/m.bin, …)", "inactive".
std::string describe(const WhisperRuntimeState& state);

}  // namespace kiv
