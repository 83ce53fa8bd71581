#pragma once
// Shared by the model planner's tests: catalog entries of any shape, a scripted local model,
// and a way to wait for one planning's result on the manual executor.
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlannerService.h"
#include "common/ManualExecutor.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// Calls the model step on its own, past the deterministic planner.
struct VoiceConductorPlannerServiceProbe {
  static ConductorCancellationHandle modelCandidate(VoiceConductorPlannerService& service, std::string transcript,
                                                    std::string localeIdentifier,
                                                    std::vector<ConductorActionDefinition> catalog,
                                                    VoiceConductorPlanning::Completion completion) {
    return service.start(std::move(transcript), std::move(localeIdentifier), std::move(catalog),
                         std::move(completion), false);
  }
};

namespace planner_testing {

// A definition with exactly these texts (decoded, so unvalidated: any id, title or target) and
// one alias, "open <id>" unless given.
inline ConductorActionDefinition action(std::string id, std::string title = "Title", std::string target = "Target",
                                        std::string alias = "") {
  auto made = ConductorActionDefinition::make("placeholder", "Title", "Target", {"placeholder"},
                                              ConductorActionRisk::low,
                                              ConductorActionKind::OpenApplication{"com.apple.mail"});
  Json json = made->toJson();
  json["aliases"] = Json::array({alias.empty() ? "open " + id : alias});
  json["id"] = std::move(id);
  json["title"] = std::move(title);
  json["target"] = std::move(target);
  return *ConductorActionDefinition::fromJson(json);
}

inline std::string repeated(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// A local model whose answer the test scripts; it keeps every request.
class ScriptedGemmaSelector final : public GemmaConductorActionSelecting {
 public:
  using Answer = std::expected<std::string, Gemma4InferenceError>;
  struct Call {
    std::string transcript;
    std::string localeIdentifier;
    std::vector<GemmaConductorAllowedAction> allowedActions;
    std::filesystem::path modelURL;
  };
  using Responder = std::function<Answer(const Call&, std::stop_token)>;

  void setAnswer(Answer answer) {
    setResponder([answer = std::move(answer)](const Call&, std::stop_token) { return answer; });
  }
  void setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Answer selectConductorActionID(const std::string& transcript, const std::string& localeIdentifier,
                                 const std::vector<GemmaConductorAllowedAction>& allowedActions,
                                 const std::filesystem::path& modelURL, std::stop_token cancel) override {
    Call call{transcript, localeIdentifier, allowedActions, modelURL};
    Responder responder;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      responder = responder_;
    }
    return responder ? responder(call, cancel) : std::unexpected(Gemma4InferenceError::decodeFailed);
  }

 private:
  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<Call> calls_;
};

// Waits, running the executor, for the completion that `start` hands its argument to.
template <class Start>
std::optional<VoiceConductorPlanningResult> awaitPlanning(ManualExecutor& main, Start start,
                                                          std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::optional<VoiceConductorPlanningResult> out;
  int deliveries = 0;
  start([&](VoiceConductorPlanningResult result) {
    ++deliveries;
    out = std::move(result);
  });
  EXPECT_TRUE(testsupport::pumpUntil(main, [&] { return out.has_value(); }, limit));
  main.runUntilIdle();
  EXPECT_LE(deliveries, 1);
  return out;
}

inline VoiceConductorPlanningResult candidate(std::string id, ConductorPlannerSource source) {
  return VoiceConductorPlanningResult::success(ConductorActionCandidate{std::move(id), source});
}
inline VoiceConductorPlanningResult failed(VoiceConductorPlannerError error) {
  return VoiceConductorPlanningResult::failure(error);
}
inline VoiceConductorPlanningResult cancelled() { return VoiceConductorPlanningResult::cancelled(); }

inline std::string describe(const std::optional<VoiceConductorPlanningResult>& result) {
  if (!result) return "no result";
  if (result->isCancelled()) return "cancelled";
  if (result->hasError()) return "error " + localizedDescription(result->error());
  return "candidate " + result->value().actionID + " from " + std::string(rawValue(result->value().source));
}

}  // namespace planner_testing
}  // namespace kiv
