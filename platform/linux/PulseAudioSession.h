#pragma once
// One PulseAudio connection on a private main loop, run on the calling thread until a question
// is answered, the connection fails, or the time-out passes. Shared by the platform's
// PulseAudio clients; never starts a server.
#include "platform/PlatformError.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace kiv {

PlatformError pulseAudioError(int code, const std::string& what);

// Connecting and each question have a time-out of their own.
class PulseAudioSession {
 public:
  explicit PulseAudioSession(std::chrono::milliseconds timeout) : timeout_(timeout) {
    loop_ = pa_mainloop_new();
    if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), "KivVoice");
  }
  ~PulseAudioSession() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  PulseAudioSession(const PulseAudioSession&) = delete;
  PulseAudioSession& operator=(const PulseAudioSession&) = delete;

  std::expected<void, PlatformError> connect(const std::optional<std::string>& server) {
    if (!loop_ || !context_) return std::unexpected(pulseAudioError(PA_ERR_INTERNAL, "Cannot create a PulseAudio context"));
    if (pa_context_connect(context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(pulseAudioError(pa_context_errno(context_), "Cannot connect to PulseAudio"));
    bool settled = runUntil([&] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) return std::unexpected(pulseAudioError(PA_ERR_TIMEOUT, "Cannot connect to PulseAudio"));
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
      return std::unexpected(pulseAudioError(pa_context_errno(context_), "Cannot connect to PulseAudio"));
    return {};
  }

  // Runs an operation to its end; `finished` is set by its callback.
  std::expected<void, PlatformError> await(pa_operation* operation, const bool& finished, const std::string& what) {
    if (!operation) return std::unexpected(pulseAudioError(pa_context_errno(context_), what));
    const bool done = runUntil([&] { return finished || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!done) return std::unexpected(pulseAudioError(PA_ERR_TIMEOUT, what));
    if (!finished) return std::unexpected(pulseAudioError(pa_context_errno(context_), what));
    return {};
  }

  bool isGood() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
  pa_context* context() const { return context_; }

 private:
  bool runUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    while (!condition()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  std::chrono::milliseconds timeout_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace kiv
