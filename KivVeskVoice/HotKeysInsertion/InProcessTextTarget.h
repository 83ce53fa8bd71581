#pragma once
// The one text field of this application's own windows that dictation may write into: the
// Getting Started test editor while its trial is shown. Every other field of this process stays
// refused. The accessibility service cannot be asked about our own process (the answer would
// have to come from the main thread, which is the one waiting for it), so the window that owns
// the field registers it here and the insertion service writes through it directly.
#include "common/MainThreadCalls.h"
#include "platform/AccessibilityClient.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// A field of this process as the insertion service reads and writes it; every call is made on
// the main thread. Offsets are UTF-16 units of the field's plain text.
class InProcessTextTarget {
 public:
  virtual ~InProcessTextTarget() = default;
  // The field has the keyboard focus, in this application's active window.
  virtual bool hasKeyboardFocus() const = 0;
  virtual std::string text() const = 0;
  virtual AccessibilityRange selection() const = 0;
  // The text of `range`, or none when the range does not lie within the text.
  virtual std::optional<std::string> string(AccessibilityRange range) const = 0;
  virtual void select(AccessibilityRange range) = 0;
  // Replaces the selection with `text` as one step of the field's own undo history and leaves
  // the caret after it.
  virtual void replaceSelection(const std::string& text) = 0;
};

// Holds at most one registered field. Each registration has its own identifier, so a target
// captured from one registration is never written through a later one.
class InProcessTextTargets {
 public:
  struct Registered {
    std::uint64_t identifier = 0;
    InProcessTextTarget* target = nullptr;
  };

  // Withdraws its field when it goes or is reset, unless another registration replaced it.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration() { reset(); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    void reset();
    bool isActive() const;

    // What the registry and its registrations share.
    struct State;

   private:
    friend class InProcessTextTargets;
    Registration(std::weak_ptr<State> state, std::uint64_t identifier) : state_(std::move(state)), identifier_(identifier) {}
    std::weak_ptr<State> state_;
    std::uint64_t identifier_ = 0;
  };

  InProcessTextTargets();
  // From now on the fields handed out may be used from another thread: each of their calls is
  // made on the main thread through `calls` (which must outlive this), and answers as an
  // unfocused, empty field once its registration has ended. Set before anything registers.
  void useFromOtherThreads(MainThreadCalls& calls);

  // Makes `target` the one registered field, replacing any other. The target must outlive the
  // registration.
  [[nodiscard]] Registration registerTarget(InProcessTextTarget& target);
  // The registered field, if any.
  std::optional<Registered> current() const;
  // The field of registration `identifier`, while that registration is still the current one.
  InProcessTextTarget* target(std::uint64_t identifier) const;

 private:
  std::shared_ptr<Registration::State> state_;
};

struct InProcessTextTargets::Registration::State {
  // Registrations change on the main thread; the insertion service may read from another.
  mutable std::mutex mutex;
  std::optional<Registered> registered;
  std::uint64_t lastIdentifier = 0;
  MainThreadCalls* calls = nullptr;
  // The stand-ins handed to other threads, kept as long as the registry: a thread may still
  // hold one after its registration ended.
  std::vector<std::unique_ptr<InProcessTextTarget>> relays;
};

}  // namespace kiv
