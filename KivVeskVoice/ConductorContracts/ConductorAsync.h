#pragma once
// The one shape of every asynchronous Conductor operation. The operation returns at once with a
// cancellation handle; its completion runs later on the main executor, exactly once, with a
// value, the operation's error, or the cancellation. The cancellation is a result of its own,
// never one of the errors, so a caller can tell "stopped on request" from every failure.
#include "common/Executor.h"
#include "common/SerialQueue.h"

#include <cassert>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kiv {

struct ConductorCancelled {
  friend bool operator==(const ConductorCancelled&, const ConductorCancelled&) = default;
};

template <class T, class E>
class ConductorAsyncResult {
 public:
  static ConductorAsyncResult success(T value) {
    return ConductorAsyncResult(std::in_place_index<0>, std::move(value));
  }
  static ConductorAsyncResult failure(E error) {
    return ConductorAsyncResult(std::in_place_index<1>, std::move(error));
  }
  static ConductorAsyncResult cancelled() { return ConductorAsyncResult(std::in_place_index<2>); }

  bool hasValue() const { return storage_.index() == 0; }
  bool hasError() const { return storage_.index() == 1; }
  bool isCancelled() const { return storage_.index() == 2; }

  const T& value() const& {
    assert(hasValue());
    return std::get<0>(storage_);
  }
  T&& value() && {
    assert(hasValue());
    return std::get<0>(std::move(storage_));
  }
  const E& error() const {
    assert(hasError());
    return std::get<1>(storage_);
  }

  friend bool operator==(const ConductorAsyncResult&, const ConductorAsyncResult&) = default;

 private:
  template <std::size_t I, class... A>
  explicit ConductorAsyncResult(std::in_place_index_t<I> index, A&&... args)
      : storage_(index, std::forward<A>(args)...) {}
  std::variant<T, E, ConductorCancelled> storage_;
};

template <class T, class E>
using ConductorAsyncCompletion = std::function<void(ConductorAsyncResult<T, E>)>;

// The caller's side of one operation. Cancelling is safe from any thread and at any time; the
// first cancel() runs the reactions the operation registered, once. Copies refer to the same
// operation; an empty handle refers to none and ignores cancel().
class ConductorCancellationHandle {
 public:
  ConductorCancellationHandle() = default;
  static ConductorCancellationHandle make();

  void cancel() const;
  bool isCancelled() const;
  explicit operator bool() const { return state_ != nullptr; }

  // A task handle cancelled together with this one, for work that checks a TaskHandle (a
  // serial queue's work, a transfer) at its own checkpoints.
  TaskHandle token() const;
  // Runs `reaction` on the cancelling thread when the handle is cancelled, or at once on this
  // thread when it already is.
  void onCancel(std::function<void()> reaction) const;

 private:
  struct State;
  explicit ConductorCancellationHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The producer's side of one operation: hands the caller its handle and delivers the single
// result on the main executor. A cancel() delivers the cancellation at once (posted, never
// inside cancel()); a value or error that arrives after the cancel is dropped, so once cancel()
// has returned the caller hears nothing but the cancellation, unless it was already answered.
template <class T, class E>
class ConductorAsyncCall {
 public:
  using Result = ConductorAsyncResult<T, E>;
  using Completion = ConductorAsyncCompletion<T, E>;

  // `main` must outlive every result still to be delivered.
  ConductorAsyncCall(Executor& main, Completion completion)
      : handle_(ConductorCancellationHandle::make()),
        delivery_(std::make_shared<Delivery>(main, std::move(completion), handle_.token())) {
    handle_.onCancel([delivery = delivery_] { delivery->post(Result::cancelled()); });
  }

  const ConductorCancellationHandle& handle() const { return handle_; }
  bool isCancelled() const { return handle_.isCancelled(); }
  TaskHandle token() const { return handle_.token(); }

  // Safe from any thread; only the first result that reaches the main executor counts.
  void resolve(Result result) const { delivery_->post(std::move(result)); }
  void succeed(T value) const { resolve(Result::success(std::move(value))); }
  void fail(E error) const { resolve(Result::failure(std::move(error))); }

 private:
  // Kept apart from the handle, which holds it through the cancel reaction, so no cycle forms.
  struct Delivery : std::enable_shared_from_this<Delivery> {
    Delivery(Executor& executor, Completion done, TaskHandle cancelled)
        : main(executor), completion(std::move(done)), token(std::move(cancelled)) {}
    void post(Result result) {
      main.post([self = this->shared_from_this(), result = std::move(result)]() mutable {
        if (self->delivered) return;
        self->delivered = true;
        auto done = std::move(self->completion);
        self->completion = nullptr;  // releases what the completion holds
        done(self->token.isCancelled() ? Result::cancelled() : std::move(result));
      });
    }
    Executor& main;
    Completion completion;
    TaskHandle token;
    bool delivered = false;  // main executor only
  };

  ConductorCancellationHandle handle_;
  std::shared_ptr<Delivery> delivery_;
};

// Runs `work` on `queue` and delivers its result to `completion` on `main`. `work` takes the
// operation's TaskHandle (to stop early at its own checkpoints) and returns a
// ConductorAsyncResult<T, E>; work not yet started when the handle is cancelled never runs.
template <class T, class E, class Work>
ConductorCancellationHandle runConductorWork(SerialQueue& queue, Executor& main, Work work,
                                             ConductorAsyncCompletion<T, E> completion) {
  static_assert(std::is_invocable_r_v<ConductorAsyncResult<T, E>, Work&, const TaskHandle&>);
  ConductorAsyncCall<T, E> call(main, std::move(completion));
  queue.async([call, work = std::move(work)]() mutable {
    const TaskHandle token = call.token();
    if (token.isCancelled()) return;
    call.resolve(work(token));
  });
  return call.handle();
}

}  // namespace kiv
