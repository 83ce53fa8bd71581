#pragma once
// A session's generation token. Starting a session (or cancelling one) moves to a new
// generation; work that was started for an earlier one is dropped when its result arrives.
// A guarded callback also does nothing once its Generation is destroyed, so deferred work
// never reaches an owner that has gone away. Use it on the thread that owns the session.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace kiv {

class Generation {
 public:
  using Token = std::uint64_t;

  Token current() const { return state_->load(); }
  // Starts a new generation; every earlier token is stale from now on.
  Token next() { return state_->fetch_add(1) + 1; }
  bool isCurrent(Token token) const { return state_->load() == token; }

  // Wraps `fn` so that it runs only while `token` is current and this object exists.
  template <class Fn>
  auto guard(Token token, Fn fn) const {
    return [state = std::weak_ptr<std::atomic<Token>>(state_), token, fn = std::move(fn)](
               auto&&... args) mutable {
      auto alive = state.lock();
      if (alive && alive->load() == token) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<std::atomic<Token>> state_ = std::make_shared<std::atomic<Token>>(0);
};

}  // namespace kiv
