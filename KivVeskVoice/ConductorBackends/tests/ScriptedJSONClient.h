#pragma once
// A JSON client for the lookups' tests: it records every request with all it names and answers
// from a script, in order; with the script used up it answers the fallback. Called from a
// service's queue while the test reads it, so everything is behind a lock. One request can be
// held in flight until the test releases it, to cancel a lookup while it awaits that request.
#include "KivVeskVoice/ConductorBackends/ConductorJSONRequesting.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kiv::testing {

struct RecordedJSONRequest {
  std::string url;
  std::set<std::string> allowedHosts;
  std::string userAgent;
  std::int64_t maximumResponseBytes = 0;
  std::map<std::string, std::string> additionalHeaders;
};

class ScriptedJSONClient final : public ConductorJSONRequesting {
 public:
  static Result json(std::string body) {
    HTTPSResponseHead head;
    head.statusCode = 200;
    head.headerFields = {{"Content-Type", "application/json"}};
    return Result::success(Response{std::move(body), std::move(head)});
  }

  void enqueue(Result result) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(result));
  }
  void setFallback(Result result) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(result);
  }
  std::vector<RecordedJSONRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The request with this index (0 for the first) waits, once it has been recorded, until
  // release(); then it answers the cancellation if its caller has cancelled meanwhile.
  void holdRequest(std::size_t index) {
    std::lock_guard lock(mutex_);
    held_ = index;
  }
  // Whether `count` requests have arrived within the time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_.reset();
    changed_.notify_all();
  }

  Result getJSON(std::string_view url, const std::set<std::string>& allowedHosts, std::string_view userAgent,
                 std::int64_t maximumResponseBytes, const std::map<std::string, std::string>& additionalHeaders,
                 const TaskHandle& cancellation) override {
    std::unique_lock lock(mutex_);
    const std::size_t index = requests_.size();
    requests_.push_back({std::string(url), allowedHosts, std::string(userAgent), maximumResponseBytes,
                         additionalHeaders});
    changed_.notify_all();
    changed_.wait(lock, [&] { return held_ != index; });
    if (cancellation.isCancelled()) return Result::cancelled();
    if (script_.empty()) return fallback_;
    Result next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::size_t> held_;
  std::deque<Result> script_;
  Result fallback_ = json("{}");
  std::vector<RecordedJSONRequest> requests_;
};

}  // namespace kiv::testing
