// The model planner over the real engine and a tiny model that the test writes itself.
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlannerService.h"
#include "KivVeskVoice/LocalModel/Gemma4InferenceService.h"

#include "KivVeskVoice/LocalModel/tests/TinyModelFolder.h"
#include "PlannerTestSupport.h"
#include "platform/linux/LinuxSystemLanguageModel.h"
#include "platform/sim/SimulatedSystemLanguageModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using namespace planner_testing;
using Checkpoint = Gemma4InferenceService::Checkpoint;
using Error = VoiceConductorPlannerError;
using Service = VoiceConductorPlannerService;

const std::string kUnmatched = "could you take care of the thing";

std::vector<ConductorActionDefinition> catalog() {
  return {action("app.mail", "Mail", "Mail.app"), action("app.notes", "Notes", "Notes.app")};
}

// Passes every request to the engine and keeps its raw answers.
class RecordingSelector final : public GemmaConductorActionSelecting {
 public:
  explicit RecordingSelector(GemmaConductorActionSelecting& engine) : engine_(engine) {}
  std::expected<std::string, Gemma4InferenceError> selectConductorActionID(
      const std::string& transcript, const std::string& localeIdentifier,
      const std::vector<GemmaConductorAllowedAction>& allowedActions, const std::filesystem::path& modelURL,
      std::stop_token cancel) override {
    auto answer = engine_.selectConductorActionID(transcript, localeIdentifier, allowedActions, modelURL, cancel);
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
    return answer;
  }
  std::vector<std::expected<std::string, Gemma4InferenceError>> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  GemmaConductorActionSelecting& engine_;
  mutable std::mutex mutex_;
  std::vector<std::expected<std::string, Gemma4InferenceError>> answers_;
};

class VoiceConductorPlannerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeFolderWithTinyModel("kiv-planner-");
    modelURL_ = dir_ / "tiny.gguf";
    system_.setSupportedLocales({"en-US"});
    system_.setAnswer("app.notes");
  }
  void TearDown() override {
    engine_.setCheckpointObserver({});
    engine_.unload();
    std::filesystem::remove_all(dir_);
  }

  Service::GemmaModelURLProvider provider() {
    return [this](Service::ModelURLReply reply) { reply(modelURL_); };
  }

  std::optional<VoiceConductorPlanningResult> select(Service& service, std::string transcript = kUnmatched) {
    return awaitPlanning(
        main_, [&](auto done) { service.selectCandidate(transcript, "en-US", catalog(), done); }, 300s);
  }

  void countCheckpoints() {
    engine_.setCheckpointObserver([this](Checkpoint point) {
      std::lock_guard lock(countsMutex_);
      ++counts_[point];
    });
  }
  int count(Checkpoint point) {
    std::lock_guard lock(countsMutex_);
    return counts_[point];
  }

  std::filesystem::path dir_;
  std::optional<std::filesystem::path> modelURL_;
  ManualExecutor main_;
  Gemma4InferenceService engine_;
  SimulatedSystemLanguageModel system_;
  std::mutex countsMutex_;
  std::map<Checkpoint, int> counts_;
};

TEST_F(VoiceConductorPlannerEngineTest, TheEngineAnswersWithinABudgetOf64AndTheAnswerIsChecked) {
  RecordingSelector recording(engine_);
  Service service(main_, recording, provider(), Service::systemModelSelector(system_));
  countCheckpoints();
  auto result = select(service);
  // The random model never ends its turn, so it speaks until the budget is spent.
  EXPECT_EQ(count(Checkpoint::beforeToken), 64);
  EXPECT_EQ(engine_.contextCapacity(), 2048);
  // What it said is no offered identifier, and is refused as such.
  const auto answers = recording.answers();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  EXPECT_NE(*answers[0], "app.mail");
  EXPECT_NE(*answers[0], "app.notes");
  EXPECT_EQ(result, failed(Error::invalidModelSelection)) << describe(result) << " for " << *answers[0];
  EXPECT_TRUE(system_.requests().empty());
}

TEST_F(VoiceConductorPlannerEngineTest, AnEmptyAnswerMeansNoSafeAction) {
  modelURL_ = dir_ / "stop.gguf";
  testing::writeTinyLlamaModel(*modelURL_, {.zeroOutputNorm = true});
  Service service(main_, engine_, provider(), Service::systemModelSelector(system_));
  EXPECT_EQ(select(service), failed(Error::noSafeAction));
  EXPECT_TRUE(system_.requests().empty());
}

TEST_F(VoiceConductorPlannerEngineTest, AModelThatCannotBeLoadedLeavesTheChoiceToTheSystemModel) {
  auto broken = dir_ / "broken.gguf";
  std::ofstream(broken) << "not a model";
  LinuxSystemLanguageModel linuxModel;
  for (auto file : {dir_ / "missing.gguf", broken}) {
    SCOPED_TRACE(file.filename().string());
    modelURL_ = file;
    Service simulated(main_, engine_, provider(), Service::systemModelSelector(system_));
    EXPECT_EQ(select(simulated), candidate("app.notes", ConductorPlannerSource::appleFoundationModels));
    Service onLinux(main_, engine_, provider(), Service::systemModelSelector(linuxModel));
    EXPECT_EQ(select(onLinux), failed(Error::onDeviceModelUnavailable));
  }
  EXPECT_EQ(system_.requests().size(), 2u);
}

TEST_F(VoiceConductorPlannerEngineTest, TheEngineRefusesATranscriptOver512ScalarsBeforeLoading) {
  Service service(main_, engine_, provider(), Service::systemModelSelector(system_));
  countCheckpoints();
  auto result = awaitPlanning(main_, [&](auto done) {
    VoiceConductorPlannerServiceProbe::modelCandidate(service, repeated("x", 513), "en-US", catalog(), done);
  });
  EXPECT_EQ(result, failed(Error::rejectedInput));
  EXPECT_EQ(count(Checkpoint::beforeLoading), 0);
  EXPECT_TRUE(system_.requests().empty());
}

TEST_F(VoiceConductorPlannerEngineTest, CancellingStopsTheEngine) {
  Service service(main_, engine_, provider(), Service::systemModelSelector(system_));
  std::atomic<bool> reached{false}, released{false};
  std::atomic<int> tokens{0};
  // The third token waits until the test has cancelled the planning.
  engine_.setCheckpointObserver([&](Checkpoint point) {
    if (point != Checkpoint::beforeToken || ++tokens != 3) return;
    reached = true;
    while (!released) std::this_thread::sleep_for(1ms);
  });
  auto result = awaitPlanning(main_, [&](auto done) {
    auto handle = service.selectCandidate(kUnmatched, "en-US", catalog(), done);
    while (!reached) std::this_thread::sleep_for(1ms);
    handle.cancel();
    released = true;
  });
  EXPECT_EQ(result, cancelled());
  // A planning queued behind it ends after the engine let go: it had stopped at that token.
  EXPECT_EQ(select(service, "open app.mail"), candidate("app.mail", ConductorPlannerSource::deterministic));
  EXPECT_EQ(tokens.load(), 3);
}

}  // namespace
}  // namespace kiv
