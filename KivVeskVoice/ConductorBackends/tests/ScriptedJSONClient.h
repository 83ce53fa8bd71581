#pragma once
// A JSON client for the lookups' tests: it records every request with all it names and answers
// from a script, in order; with the script used up it answers the fallback. Called from a
// service's queue while the test reads it, so everything is behind a lock.
#include "KivVeskVoice/ConductorBackends/ConductorJSONRequesting.h"

#include <deque>
#include <mutex>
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

  Result getJSON(std::string_view url, const std::set<std::string>& allowedHosts, std::string_view userAgent,
                 std::int64_t maximumResponseBytes, const std::map<std::string, std::string>& additionalHeaders,
                 const TaskHandle& cancellation) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({std::string(url), allowedHosts, std::string(userAgent), maximumResponseBytes,
                         additionalHeaders});
    if (cancellation.isCancelled()) return Result::cancelled();
    if (script_.empty()) return fallback_;
    Result next = std::move(script_.front());
    script_.pop_front();
    return next;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Result> script_;
  Result fallback_ = json("{}");
  std::vector<RecordedJSONRequest> requests_;
};

}  // namespace kiv::testing
