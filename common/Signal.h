#pragma once
// Observable state for views and owners: the owner changes its state, then emits; every
// connected slot sees the state as it now is. Single-threaded: connect, disconnect and emit on
// the thread that owns the state (the main actor). A slot may disconnect itself or others, or
// connect new slots, while an emission runs; new slots first hear the next emission.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kiv {

namespace detail {
struct SignalSlotBase {
  bool connected = true;
};
struct SignalCore {
  std::vector<std::shared_ptr<SignalSlotBase>> slots;
  void erase(const SignalSlotBase* slot) {
    std::erase_if(slots, [&](const auto& s) { return s.get() == slot; });
  }
};
}  // namespace detail

// Keeps a slot connected for as long as it lives; move-only.
class Connection {
 public:
  Connection() = default;
  Connection(std::weak_ptr<detail::SignalCore> core, std::weak_ptr<detail::SignalSlotBase> slot)
      : core_(std::move(core)), slot_(std::move(slot)) {}
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      disconnect();
      core_ = std::move(other.core_);
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { disconnect(); }

  void disconnect() {
    if (auto slot = slot_.lock()) {
      slot->connected = false;
      if (auto core = core_.lock()) core->erase(slot.get());
    }
    slot_.reset();
    core_.reset();
  }
  bool connected() const {
    auto slot = slot_.lock();
    return slot && slot->connected && !core_.expired();
  }

 private:
  std::weak_ptr<detail::SignalCore> core_;
  std::weak_ptr<detail::SignalSlotBase> slot_;
};

template <class... Args>
class Signal {
 public:
  using Slot = std::function<void(const Args&...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Connection connect(Slot slot) {
    auto s = std::make_shared<SlotRecord>();
    s->fn = std::move(slot);
    core_->slots.push_back(s);
    return Connection(core_, s);
  }

  void emit(const Args&... args) const {
    auto snapshot = core_->slots;  // slots may change the list while we call them
    for (const auto& s : snapshot) {
      if (s->connected) static_cast<SlotRecord&>(*s).fn(args...);
    }
  }

  std::size_t slotCount() const { return core_->slots.size(); }

 private:
  struct SlotRecord : detail::SignalSlotBase {
    Slot fn;
  };
  std::shared_ptr<detail::SignalCore> core_ = std::make_shared<detail::SignalCore>();
};

}  // namespace kiv
