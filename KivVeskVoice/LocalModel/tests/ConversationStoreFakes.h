#pragma once
// Stand-ins for the conversation store's two dependencies, released by the test one
// completion at a time so that each interleaving can be reproduced.
#include "KivVeskVoice/LocalModel/VoiceConversationPersisting.h"
#include "KivVeskVoice/LocalModel/VoiceConversationResponding.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kiv::testing {

// Holds every call until the test answers it; completions run on the calling (main) thread.
class HeldPersistence final : public VoiceConversationPersisting {
 public:
  void load(std::function<void(LoadResult)> completion) override {
    ++loadCount;
    loads_.push_back(std::move(completion));
  }
  void save(VoiceConversationArchive archive, std::function<void(SaveResult)> completion) override {
    saved.push_back(std::move(archive));
    saves_.push_back(std::move(completion));
  }

  bool hasPendingLoad() const { return !loads_.empty(); }
  bool hasPendingSave() const { return !saves_.empty(); }
  // The oldest call waiting.
  void finishLoad(LoadResult result) { take(loads_)(std::move(result)); }
  void finishSave(SaveResult result = {}) { take(saves_)(result); }

  int loadCount = 0;
  std::vector<VoiceConversationArchive> saved;  // every archive given to save(), in order

 private:
  template <class F>
  static F take(std::deque<F>& pending) {
    if (pending.empty()) throw std::logic_error("no call is waiting");
    F f = std::move(pending.front());
    pending.pop_front();
    return f;
  }
  std::deque<std::function<void(LoadResult)>> loads_;
  std::deque<std::function<void(SaveResult)>> saves_;
};

// Answers on the store's worker once the test gives it a reply. With `honoursStop` a stop ends
// the wait with `cancelled`, as the engine does; without it the reply arrives late all the same.
class HeldResponder final : public VoiceConversationResponding {
 public:
  using Reply = std::expected<std::string, Gemma4InferenceError>;
  struct Call {
    std::string question;
    VoiceConversation conversation;
    std::string localeIdentifier;
    std::filesystem::path modelURL;
    std::stop_token stop;
  };

  explicit HeldResponder(bool honoursStop = true) : honoursStop_(honoursStop) {}

  Reply respond(const std::string& question, const VoiceConversation& conversation,
                const std::string& localeIdentifier, const std::filesystem::path& modelURL,
                std::stop_token cancel) override {
    std::unique_lock lock(mutex_);
    calls_.push_back({question, conversation, localeIdentifier, modelURL, cancel});
    changed_.notify_all();
    auto ready = [&] { return !replies_.empty() || closing_; };
    if (honoursStop_) {
      changed_.wait(lock, cancel, ready);
    } else {
      changed_.wait(lock, ready);
    }
    Reply reply = std::unexpected(Gemma4InferenceError::cancelled);
    if (!replies_.empty() && !(honoursStop_ && cancel.stop_requested())) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
    ++returned_;
    changed_.notify_all();
    return reply;
  }

  void reply(Reply r) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(r));
    changed_.notify_all();
  }
  // Lets every waiting and later call return at once (cancelled), so the store can go.
  void close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }

  // Wait in real time for the worker: until `n` calls were made, or `n` have returned.
  bool waitForCalls(std::size_t n) { return waitFor([&] { return calls_.size() >= n; }); }
  bool waitForReturns(std::size_t n) { return waitFor([&] { return returned_ >= n; }); }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  template <class Pred>
  bool waitFor(Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), pred);
  }

  const bool honoursStop_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Call> calls_;
  std::deque<Reply> replies_;
  std::size_t returned_ = 0;
  bool closing_ = false;
};

}  // namespace kiv::testing
