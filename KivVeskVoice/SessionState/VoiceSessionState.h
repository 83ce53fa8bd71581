#pragma once
// Where the current dictation or spoken-command session stands. Lives in memory only; the
// session controller writes it and every view reads it.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

struct VoiceSessionState {
  struct Failed {
    std::string message;  // the user-facing failure text
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Listening {
    friend bool operator==(const Listening&, const Listening&) = default;
  };
  struct Processing {
    friend bool operator==(const Processing&, const Processing&) = default;
  };
  struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Inserted {
    friend bool operator==(const Inserted&, const Inserted&) = default;
  };
  struct SubmittedUnconfirmed {
    friend bool operator==(const SubmittedUnconfirmed&, const SubmittedUnconfirmed&) = default;
  };

  // Declaration order of the cases; `Case` follows it.
  using Value = std::variant<Failed, Idle, Listening, Processing, Ready, Inserted, SubmittedUnconfirmed>;
  enum class Case { failed, idle, listening, processing, ready, inserted, submittedUnconfirmed };

  VoiceSessionState() : value(Idle{}) {}
  template <class C>
    requires std::is_constructible_v<Value, C>
  VoiceSessionState(C c) : value(std::move(c)) {}  // NOLINT: a state is its case

  static VoiceSessionState failed(std::string message) { return Failed{std::move(message)}; }

  Case kindCase() const { return static_cast<Case>(value.index()); }
  bool is(Case c) const { return kindCase() == c; }
  // The failure text of a failed state; empty for every other case.
  const std::string& failureMessage() const;

  // The short title, through the "Localizable" table; a failure's text is never part of it.
  std::string title() const;

  Value value;

  // Structural: two failures are equal only when their texts are.
  friend bool operator==(const VoiceSessionState&, const VoiceSessionState&) = default;
};

}  // namespace kiv
