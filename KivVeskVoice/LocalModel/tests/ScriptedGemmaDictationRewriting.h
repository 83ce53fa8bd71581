#pragma once
// A scriptable stand-in for the local model's dictation steps: it answers what the test sets,
// records every call with the stop state it ended with, and can hold a call until the caller
// stops it or the test releases it.
#include "KivVeskVoice/LocalModel/GemmaDictationRewriting.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kiv::testing {

class ScriptedGemmaDictationRewriting final : public GemmaDictationRewriting {
 public:
  using Answer = std::expected<std::string, Gemma4InferenceError>;

  struct Call {
    std::string operation;  // "prewarm", "unload", "polish" or "translate"
    std::vector<std::string> arguments;
    std::vector<std::string> protectedTokens;
    std::filesystem::path modelURL;
    bool stopped = false;  // a stop was requested when the call returned
    std::thread::id thread;
  };

  void setPolishAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    polish_ = std::move(answer);
  }
  void setTranslationAnswer(Answer answer) {
    std::lock_guard lock(mutex_);
    translation_ = std::move(answer);
  }
  void setPrewarmAnswer(std::expected<void, Gemma4InferenceError> answer) {
    std::lock_guard lock(mutex_);
    prewarm_ = answer;
  }

  // From now on a call waits until it is stopped (then answers `cancelled`) or released.
  void holdCalls() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    wake_.notify_all();
  }
  // Blocks the test until a call is being held.
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return holding_; });
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::expected<void, Gemma4InferenceError> prewarm(const std::filesystem::path& modelURL,
                                                    std::stop_token cancel) override {
    if (!held(cancel)) return std::unexpected(Gemma4InferenceError::cancelled);
    record("prewarm", {}, {}, modelURL, cancel);
    std::lock_guard lock(mutex_);
    return prewarm_;
  }
  void unload() override { record("unload", {}, {}, {}, {}); }
  Answer polish(const std::string& dictation, const std::string& localeIdentifier,
                const std::vector<std::string>& protectedTokens, const std::string& customInstructions,
                const std::filesystem::path& modelURL, std::stop_token cancel) override {
    bool released = held(cancel);
    record("polish", {dictation, localeIdentifier, customInstructions}, protectedTokens, modelURL, cancel);
    std::lock_guard lock(mutex_);
    return released ? polish_ : std::unexpected(Gemma4InferenceError::cancelled);
  }
  Answer translate(const std::string& dictation, const std::string& sourceLocaleIdentifier,
                   const std::string& targetLocaleIdentifier, const std::vector<std::string>& protectedTokens,
                   const std::filesystem::path& modelURL, std::stop_token cancel) override {
    bool released = held(cancel);
    record("translate", {dictation, sourceLocaleIdentifier, targetLocaleIdentifier}, protectedTokens, modelURL,
           cancel);
    std::lock_guard lock(mutex_);
    return released ? translation_ : std::unexpected(Gemma4InferenceError::cancelled);
  }

 private:
  // False when the call was stopped while held.
  bool held(const std::stop_token& cancel) {
    // Made before the lock is taken: a stop already requested runs it at once, right here.
    std::stop_callback onStop(cancel, [this] {
      std::lock_guard inner(mutex_);
      wake_.notify_all();
    });
    std::unique_lock lock(mutex_);
    if (!hold_) return true;
    holding_ = true;
    wake_.notify_all();
    wake_.wait(lock, [&] { return !hold_ || cancel.stop_requested(); });
    holding_ = false;
    return !cancel.stop_requested();
  }
  void record(std::string operation, std::vector<std::string> arguments, std::vector<std::string> protectedTokens,
              std::filesystem::path modelURL, const std::stop_token& cancel) {
    Call call{std::move(operation), std::move(arguments), std::move(protectedTokens), std::move(modelURL),
              cancel.stop_requested(), std::this_thread::get_id()};
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool hold_ = false;
  bool holding_ = false;
  std::vector<Call> calls_;
  Answer polish_ = std::unexpected(Gemma4InferenceError::modelUnavailable);
  Answer translation_ = std::unexpected(Gemma4InferenceError::modelUnavailable);
  std::expected<void, Gemma4InferenceError> prewarm_;
};

}  // namespace kiv::testing
