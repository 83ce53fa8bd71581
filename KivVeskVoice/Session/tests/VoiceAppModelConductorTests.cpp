// Spoken commands in the session: the command bound, the planning time-out and its one longer
// grace, the coordinator's answers, confirm and cancel, the parked dictation result, the
// receipt cards, the privacy rule for a running action and the review window, on the manual
// executor with a scriptable coordinator.
#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "KivVeskVoice/Speech/SpeechRecognitionStopPolicy.h"
#include "common/TextUnits.h"

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;
using Mode = VoiceInteractionMode;
using O = ConductorActionOutcome;
using Peer = VoiceAppModelTestPeer;
using PlanResult = ConductorAsyncResult<ConductorActionPlan, ConductorPlanningError>;
using Resolution = ConductorPreparedActionResolution;

const std::string kTooLong = "The spoken action was too long. Nothing was run.";
const std::string kNoSpeech = "No speech was recognized.";
const std::string kTimedOut = "Action planning exceeded 6 seconds. Nothing was run.";
const std::string kGraceTimedOut = "Local AI was still preparing, so the first action timed out. Nothing was run.";
const std::string kUnverifiable = "The action result could not be verified. Check the target app before trying again.";
const std::string kCancelled = "Action cancelled. Nothing was run.";
const std::string kPrivacy = "Dictation stopped because the Mac was locked or went to sleep.";
const std::string kFinishing =
    "The confirmed action is finishing. KivVoice will not interrupt it or start another voice session.";
const std::string kRestoredHint = "Focus the text field, then choose Insert Result in KivVoice";
const std::filesystem::path kConductorGemmaFile = "/models/gemma.gguf";

// Public: the table-driven cases drive the fixture from their lambdas.
class ConductorTest : public SessionTestbed {
 public:
  void SetUp() override {
    english = recognizers.add("en-US");
    // A screen, so the overlay lays its cards out.
    screens.setMainScreen(ScreenGeometry{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 0, std::nullopt, std::nullopt});
  }

  std::unique_ptr<VoiceAppModel> start() {
    auto m = makeStarted();
    peer = std::make_unique<Peer>(*m);
    return m;
  }
  // A dictation result waiting for insertion into a captured field.
  void readyDictation(const std::string& text = "dictated text") {
    peer->sessionState() = VoiceSessionState::Ready{};
    peer->rawTranscript() = "raw " + text;
    peer->finalTranscript() = text;
    peer->detailMessage() = "Ready to insert.";
    peer->resultNeedsInsertion() = true;
    peer->canUndo() = true;
    peer->meaningLockReport().replacementCount = 2;
    peer->pendingTarget() = std::make_shared<const FakeInsertionTarget>("field");
  }
  // A command session whose transcript is being handed on, as recognition leaves it.
  void plan(const std::string& transcript) {
    peer->interactionMode() = Mode::conductor;
    peer->sessionState() = VoiceSessionState::Processing{};
    peer->beginConductorPlanning(transcript, "en-US");
  }
  void answerPlan(PlanResult result) {
    ASSERT_FALSE(conductor.planRequests.empty());
    auto completion = std::move(conductor.planRequests.back().completion);
    completion(std::move(result));
  }
  void answerResolution(ConductorCoordinating::ResolutionResult result) {
    ASSERT_FALSE(conductor.resolutions.empty());
    auto completion = std::move(conductor.resolutions.back().completion);
    completion(std::move(result));
  }
  // Planning that ends with the plan held for review.
  ConductorActionPlan planForReview(const std::string& transcript = "open safari") {
    plan(transcript);
    auto p = FakeConductor::makePlan();
    conductor.plan = p;
    conductor.detail = "Review required. Nothing has run yet.";
    answerPlan(PlanResult::success(p));
    answerResolution(Resolution{Resolution::ReviewRequired{p}});
    return p;
  }
  void expectRestored(const VoiceAppModel& m, const std::string& message, const std::string& name) {
    EXPECT_TRUE(m.sessionState().is(C::ready)) << name;
    EXPECT_EQ(m.finalTranscript(), "dictated text") << name;
    EXPECT_EQ(m.rawTranscript(), "raw dictated text") << name;
    EXPECT_TRUE(m.resultNeedsInsertion()) << name;
    EXPECT_EQ(m.detailMessage(), message) << name;
    EXPECT_EQ(m.interactionMode(), Mode::dictation) << name;
    EXPECT_EQ(m.meaningLockReport().replacementCount, 2) << name;
    EXPECT_FALSE(peer->pendingTarget()) << name;
    EXPECT_FALSE(m.canUndo()) << name;
    EXPECT_FALSE(peer->suspendedDictationResult()) << name;
  }
  const VoiceOverlayState& overlay(VoiceAppModel& m) const { return m.overlayController().state(); }
  bool overlayVisible(VoiceAppModel& m) const {
    const auto* panel = m.overlayController().panel();
    return panel && panel->isVisible();
  }

  std::shared_ptr<SimulatedSpeechRecognizer> english;
  std::unique_ptr<Peer> peer;
  bool openerInstalled = true;
};

// ---- the command bound ----

TEST_F(ConductorTest, ACommandIsAtMost512ScalarsAfterTrimmingAndIsRefusedNeverCut) {
  struct Case {
    std::string name, transcript;
    bool planned;
    std::string kept;
  };
  const std::string five12(512, 'a');
  std::string accented;
  for (int i = 0; i < 512; ++i) accented += "\xC3\xA9";  // é: two bytes, one scalar
  const std::vector<Case> cases = {
      {"512 scalars", five12, true, five12},
      {"512 scalars inside white space and line breaks", " \n\t" + five12 + "\u2028 \r\n", true, five12},
      {"512 two-byte scalars", accented, true, accented},
      {"513 scalars", five12 + "b", false, ""},
      {"513 scalars inside white space", "  " + five12 + "b  ", false, ""},
  };
  for (const auto& c : cases) {
    conductor.planRequests.clear();
    auto m = start();
    plan(c.transcript);
    if (c.planned) {
      ASSERT_EQ(conductor.planRequests.size(), 1u) << c.name;
      EXPECT_EQ(conductor.planRequests[0].transcript, c.kept) << c.name;
      EXPECT_EQ(m->finalTranscript(), c.kept) << c.name;
      EXPECT_TRUE(m->sessionState().is(C::processing)) << c.name;
      EXPECT_TRUE(peer->conductorGeneration()) << c.name;
    } else {
      EXPECT_TRUE(conductor.planRequests.empty()) << c.name;
      EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(kTooLong)) << c.name;
      EXPECT_EQ(m->detailMessage(), kTooLong) << c.name;
      EXPECT_EQ(conductor.failures, std::vector<std::string>{kTooLong}) << c.name;
      EXPECT_EQ(m->finalTranscript(), "") << c.name;
      conductor.failures.clear();
    }
  }
}

TEST_F(ConductorTest, AnEmptyCommandFailsAsNoSpeech) {
  auto m = start();
  plan(" \n\u3000 ");
  EXPECT_TRUE(conductor.planRequests.empty());
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(kNoSpeech));
  EXPECT_EQ(m->detailMessage(), kNoSpeech);
  EXPECT_EQ(m->interactionMode(), Mode::dictation);
}

// ---- the planning time-out ----

TEST_F(ConductorTest, PlanningTimesOutAfterSixSecondsOrOnceAfterFifteenWhileTheLocalModelPrepares) {
  struct Case {
    std::string name;
    bool needsModel, hasFile, graceUsed;
    std::chrono::seconds limit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"deterministic command with a model file", false, true, false, 6s, kTimedOut},
      {"model planning without a model file", true, false, false, 6s, kTimedOut},
      {"first model planning with a model file", true, true, true, 15s, kGraceTimedOut},
  };
  for (const auto& c : cases) {
    gemma.url = c.hasFile ? std::optional(kConductorGemmaFile) : std::nullopt;
    conductor.needsModelPlanning = c.needsModel;
    conductor.failures.clear();
    auto m = start();
    plan("open safari");
    EXPECT_EQ(peer->conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace, c.graceUsed) << c.name;
    executor.advance(c.limit - 1ms);
    EXPECT_TRUE(m->sessionState().is(C::processing)) << c.name;
    executor.advance(1ms);
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(c.message)) << c.name;
    EXPECT_EQ(conductor.failures, std::vector<std::string>{c.message}) << c.name;
    EXPECT_FALSE(peer->conductorGeneration()) << c.name;
    EXPECT_FALSE(peer->conductorPlanningTask()) << c.name;
    EXPECT_FALSE(peer->conductorTimeoutTask()) << c.name;
    // The plan that arrives now is dropped: nothing is resolved.
    answerPlan(PlanResult::success(FakeConductor::makePlan()));
    EXPECT_TRUE(conductor.resolutions.empty()) << c.name;
    EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(c.message)) << c.name;
  }
}

TEST_F(ConductorTest, TheGraceGoesToTheFirstModelPlanningUntilTheModelFileComesBack) {
  gemma.url = kConductorGemmaFile;
  auto m = start();
  // A deterministic command leaves the grace unused.
  plan("open safari");
  answerPlan(PlanResult::success(FakeConductor::makePlan()));
  EXPECT_FALSE(peer->conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace);

  // The first model planning takes it even though it ends in time: no time-out fires later.
  conductor.needsModelPlanning = true;
  plan("do something clever");
  executor.advance(3s);
  answerPlan(PlanResult::success(FakeConductor::makePlan()));
  executor.advance(30s);
  EXPECT_TRUE(conductor.failures.empty());
  EXPECT_TRUE(peer->conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace);

  // The next one gets 6 s.
  plan("do something clever again");
  executor.advance(6s);
  EXPECT_EQ(m->detailMessage(), kTimedOut);

  // The file goes and comes back: 15 s again.
  gemma.publish(GemmaModelState::NotInstalled{});
  executor.runUntilIdle();
  gemma.publish(GemmaModelState::Ready{}, kConductorGemmaFile);
  executor.runUntilIdle();
  EXPECT_FALSE(peer->conductorPlanningTimeoutPolicy().hasConsumedInitialLocalAIPreparationGrace);
  plan("and once more");
  executor.advance(14s);
  EXPECT_TRUE(m->sessionState().is(C::processing));
  executor.advance(1s);
  EXPECT_EQ(m->detailMessage(), kGraceTimedOut);
}

TEST_F(ConductorTest, TheTimeOutEndsWhenThePlanArrivesSoADirectRunIsNotBoundedByIt) {
  auto m = start();
  plan("open safari");
  executor.advance(5s);
  auto p = FakeConductor::makePlan();
  answerPlan(PlanResult::success(p));
  ASSERT_EQ(conductor.resolutions.size(), 1u);
  EXPECT_EQ(conductor.resolutions[0].planID, p.id());
  EXPECT_FALSE(peer->conductorTimeoutTask());
  executor.advance(60s);
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_TRUE(conductor.failures.empty());
  answerResolution(Resolution{Resolution::Executed{FakeConductor::makeReceipt(p, O::launched)}});
  EXPECT_TRUE(m->sessionState().is(C::ready));
}

TEST_F(ConductorTest, ACancelledOrSupersededPlanningEndsSilently) {
  auto m = start();
  plan("open safari");
  answerPlan(PlanResult::cancelled());
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_TRUE(conductor.failures.empty());

  // A second planning supersedes the first: the first one's late answer changes nothing.
  conductor.planRequests.clear();
  plan("open safari");
  auto first = std::move(conductor.planRequests[0].completion);
  plan("open mail");
  first(PlanResult::failure(VoiceConductorPlannerError::noSafeAction));
  EXPECT_TRUE(m->sessionState().is(C::processing));
  EXPECT_TRUE(conductor.failures.empty());
  EXPECT_EQ(conductor.planRequests.size(), 2u);
}

// ---- resolution ----

TEST_F(ConductorTest, EveryAnswerOfTheCoordinatorEndsTheCommand) {
  auto m = start();
  // Executed: the receipt card.
  plan("open safari");
  auto p = FakeConductor::makePlan();
  conductor.detail = "The application launch was verified and handed to macOS.";
  answerPlan(PlanResult::success(p));
  answerResolution(Resolution{Resolution::Executed{FakeConductor::makeReceipt(p, O::launched)}});
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_EQ(m->detailMessage(), conductor.detail);
  EXPECT_EQ(m->interactionMode(), Mode::dictation);
  EXPECT_EQ(m->finalTranscript(), "");
  EXPECT_EQ(overlay(*m).presentation(), VoiceOverlayPresentation::actionReceipt);
  EXPECT_FALSE(peer->conductorGeneration());

  // Review required: the card stays while the plan is pending.
  auto reviewed = planForReview();
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_EQ(m->detailMessage(), "Review required. Nothing has run yet.");
  EXPECT_EQ(overlay(*m).presentation(), VoiceOverlayPresentation::actionReview);
  EXPECT_EQ(overlay(*m).transcript(), "Action ready for review");
  EXPECT_EQ(overlay(*m).activity(), (VoiceOverlayActivity{reviewed.action().title(), "Review Action", "checklist"}));
  EXPECT_EQ(m->overlayController().panel()->contentSize(), (OverlaySize{280, 38}));
  executor.advance(10s);
  EXPECT_TRUE(overlayVisible(*m));
  EXPECT_EQ(overlay(*m).presentation(), VoiceOverlayPresentation::actionReview);
  conductor.plan.reset();

  // Nothing to resolve: the verification failure, and the coordinator is cleared.
  const int clearsBefore = conductor.clears;
  plan("open safari");
  answerPlan(PlanResult::success(p));
  answerResolution(std::optional<Resolution>());
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(kUnverifiable));
  EXPECT_EQ(conductor.clears, clearsBefore + 1);
  EXPECT_EQ(overlay(*m).presentation(), VoiceOverlayPresentation::standard);
  EXPECT_TRUE(overlay(*m).state().is(C::failed));

  // A refused direct run and a planning error: their sentences, through failPlanning.
  conductor.failures.clear();
  plan("open safari");
  answerPlan(PlanResult::success(p));
  answerResolution(std::unexpected(ConductorActionPlanError::directExecutionNotAllowed));
  const std::string lock = "Intent Lock blocked the action. Nothing was run.";
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(lock));
  plan("open safari");
  answerPlan(PlanResult::failure(VoiceConductorPlannerError::noSafeAction));
  const std::string noAction = "No allowed action matched. Nothing was run.";
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(noAction));
  EXPECT_EQ(conductor.failures, (std::vector<std::string>{lock, noAction}));
  // Up as long as its title ("Error") and reason take to read, at 15 characters a second after
  // the first.
  executor.advance(durationFromSeconds(1 + (6.0 + 43) / 15) - 1ms);
  EXPECT_TRUE(overlayVisible(*m) && overlay(*m).state().is(C::failed));
  executor.advance(1ms);
  EXPECT_FALSE(overlayVisible(*m) && overlay(*m).state().is(C::failed));
}

TEST_F(ConductorTest, PlanningErrorsBecomeTheirOwnSentences) {
  EXPECT_EQ(Peer::conductorErrorDescription(VoiceConductorPlannerError::ambiguous),
            "More than one action matched. Say one action more specifically.");
  EXPECT_EQ(Peer::conductorErrorDescription(ConductorSelectedTextContextError::NoSelection{}),
            ConductorSelectedTextContextError(ConductorSelectedTextContextError::NoSelection{}).errorDescription());
  EXPECT_EQ(Peer::conductorErrorDescription(ConductorActionPlanError::expired),
            "Intent Lock blocked the action. Nothing was run.");
}

// ---- confirm and cancel ----

TEST_F(ConductorTest, OnlyThePendingPlanCanBeConfirmedAndOnlyOnce) {
  auto m = start();
  auto p = planForReview();
  m->confirmConductorAction(Uuid::random());
  EXPECT_TRUE(conductor.confirmations.empty());
  EXPECT_FALSE(m->isConductorConfirmationInFlight());

  m->confirmConductorAction(p.id());
  m->confirmConductorAction(p.id());
  ASSERT_EQ(conductor.confirmations.size(), 1u);
  EXPECT_EQ(conductor.confirmations[0].planID, p.id());
  EXPECT_TRUE(m->isConductorConfirmationInFlight());
  // Meanwhile a cancel, a new session and a cancelled dictation get only the notice.
  m->cancelPendingConductorAction();
  EXPECT_EQ(conductor.cancels, 0);
  m->toggleConductor();
  EXPECT_EQ(m->detailMessage(), kFinishing);
  EXPECT_TRUE(english->tasks().empty());

  conductor.plan.reset();
  conductor.detail = "The verified system action completed.";
  auto completion = std::move(conductor.confirmations[0].completion);
  completion(FakeConductor::makeReceipt(p, O::completed));
  EXPECT_FALSE(m->isConductorConfirmationInFlight());
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_EQ(m->detailMessage(), "The verified system action completed.");

  // A confirmation that yields no receipt ends unverifiable, and the flag clears too.
  auto q = planForReview();
  m->confirmConductorAction(q.id());
  conductor.plan.reset();
  auto none = std::move(conductor.confirmations.back().completion);
  none(std::nullopt);
  EXPECT_FALSE(m->isConductorConfirmationInFlight());
  EXPECT_EQ(m->sessionState(), VoiceSessionState::failed(kUnverifiable));

  // Nothing is confirmed while the coordinator runs an action.
  auto r = planForReview();
  conductor.executing = true;
  m->confirmConductorAction(r.id());
  EXPECT_EQ(conductor.confirmations.size(), 2u);
}

TEST_F(ConductorTest, CancellingAReviewedPlanEndsIdleOrBringsTheParkedResultBack) {
  for (bool parked : {false, true}) {
    SCOPED_TRACE(parked);
    auto m = start();
    if (parked) {
      readyDictation();
      ASSERT_TRUE(peer->suspendPendingDictationForConductorIfNeeded());
    }
    planForReview();
    executor.advance(5s);  // the user reads the plan; the card stays meanwhile
    int dismissed = 0;
    m->dismissActionReviewWindow = [&] { ++dismissed; };
    peer->isActionReviewPresented() = true;
    const int restoresBefore = peer->clickLauncherRestores();
    m->cancelPendingConductorAction();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(m->isActionReviewPresented());
    EXPECT_EQ(conductor.receipt->outcome(), O::cancelled);
    if (parked) {
      expectRestored(*m, kCancelled, "cancel");
      EXPECT_TRUE(overlay(*m).state().is(C::ready));
      EXPECT_EQ(overlay(*m).transcript(), kRestoredHint);
      EXPECT_EQ(overlay(*m).presentation(), VoiceOverlayPresentation::standard);
      executor.advance(10s);
      EXPECT_TRUE(overlayVisible(*m));
      EXPECT_EQ(overlay(*m).transcript(), kRestoredHint);
    } else {
      EXPECT_TRUE(m->sessionState().is(C::idle));
      EXPECT_EQ(m->detailMessage(), kCancelled);
      EXPECT_EQ(m->finalTranscript(), "");
      EXPECT_EQ(peer->clickLauncherRestores(), restoresBefore + 1);
    }
    // A second cancel finds no plan and does nothing.
    m->cancelPendingConductorAction();
    EXPECT_EQ(conductor.cancels, parked ? 2 : 1);
  }
}

// ---- parking ----

TEST_F(ConductorTest, AResultWaitingForInsertionIsParkedAndASecondOneIsNeverTaken) {
  auto m = start();
  readyDictation();
  const int discardsBefore = insertion->discardedUndos;
  m->toggleConductor();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  EXPECT_EQ(m->interactionMode(), Mode::conductor);
  ASSERT_TRUE(peer->suspendedDictationResult());
  EXPECT_EQ(peer->suspendedDictationResult()->finalTranscript, "dictated text");
  EXPECT_EQ(peer->suspendedDictationResult()->detailMessage, "Ready to insert.");
  EXPECT_EQ(peer->suspendedDictationResult()->meaningLockReport.replacementCount, 2);
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_FALSE(m->canUndo());
  EXPECT_FALSE(peer->pendingTarget());
  EXPECT_EQ(m->finalTranscript(), "");
  EXPECT_EQ(m->meaningLockReport(), VoiceMeaningLockReport{});
  EXPECT_GT(insertion->discardedUndos, discardsBefore);
  // The same key again stops the command capture.
  m->toggleConductor();
  EXPECT_TRUE(m->sessionState().is(C::processing));
  m->cancelDictation();
  expectRestored(*m, kCancelled, "cancelled capture");

  // With one result parked and another waiting, no command starts and nothing changes.
  peer->suspendedDictationResult() = Peer::SuspendedDictationResult{"raw first", "first", "", {}};
  readyDictation("second");
  m->toggleConductor();
  peer->beginPushToTalk(Mode::conductor);
  EXPECT_TRUE(m->sessionState().is(C::ready));
  EXPECT_EQ(m->finalTranscript(), "second");
  EXPECT_EQ(peer->suspendedDictationResult()->finalTranscript, "first");
  EXPECT_EQ(m->interactionMode(), Mode::dictation);

  // Nothing waiting for insertion: nothing to park, the command starts.
  EXPECT_TRUE(peer->restoreSuspendedDictationResult(std::nullopt));
  EXPECT_EQ(m->detailMessage(), "");
  peer->resultNeedsInsertion() = false;
  EXPECT_TRUE(peer->suspendPendingDictationForConductorIfNeeded());
  EXPECT_FALSE(peer->suspendedDictationResult());
  EXPECT_FALSE(peer->restoreSuspendedDictationResult("no"));
}

TEST_F(ConductorTest, EveryTerminalPathBringsTheParkedResultBack) {
  struct Case {
    std::string name;
    std::function<void(ConductorTest&, VoiceAppModel&)> end;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"planning failure",
       [](ConductorTest& t, VoiceAppModel&) {
         t.plan("open safari");
         t.answerPlan(PlanResult::failure(VoiceConductorPlannerError::noSafeAction));
       },
       "No allowed action matched. Nothing was run."},
      {"time-out",
       [](ConductorTest& t, VoiceAppModel&) {
         t.plan("open safari");
         t.executor.advance(6s);
       },
       kTimedOut},
      {"unverifiable result",
       [](ConductorTest& t, VoiceAppModel&) {
         t.plan("open safari");
         t.answerPlan(PlanResult::success(FakeConductor::makePlan()));
         t.answerResolution(std::optional<Resolution>());
       },
       kUnverifiable},
      {"receipt",
       [](ConductorTest& t, VoiceAppModel&) {
         t.plan("open safari");
         auto p = FakeConductor::makePlan();
         t.conductor.detail = "The application launch was verified and handed to macOS.";
         t.answerPlan(PlanResult::success(p));
         t.answerResolution(Resolution{Resolution::Executed{FakeConductor::makeReceipt(p, O::launched)}});
       },
       "The application launch was verified and handed to macOS."},
      {"failed receipt",
       [](ConductorTest& t, VoiceAppModel&) {
         t.plan("open safari");
         auto p = FakeConductor::makePlan();
         t.conductor.detail = "The system connector could not start the action.";
         t.answerPlan(PlanResult::success(p));
         t.answerResolution(Resolution{Resolution::Executed{FakeConductor::makeReceipt(p, O::failed)}});
       },
       "The system connector could not start the action."},
      {"no speech",
       [](ConductorTest& t, VoiceAppModel& m) {
         m.toggleConductor();
         m.toggleConductor();
         // The recognizer never sends a final result: its own wait ends the session.
         t.executor.advance(SpeechRecognitionStopPolicy::finalizationTimeout("", "en-US") + 1ms);
       },
       "No speech detected — speak and try again"},
      {"failure", [](ConductorTest& t, VoiceAppModel&) { t.plan("  "); }, kNoSpeech},
      {"cancel",
       [](ConductorTest& t, VoiceAppModel& m) {
         t.plan("open safari");
         m.cancelDictation();
       },
       kCancelled},
  };
  for (const auto& c : cases) {
    auto m = start();
    readyDictation();
    ASSERT_TRUE(peer->suspendPendingDictationForConductorIfNeeded()) << c.name;
    c.end(*this, *m);
    expectRestored(*m, c.message, c.name);
    conductor.planRequests.clear();
    conductor.resolutions.clear();
  }
}

// ---- receipts ----

TEST_F(ConductorTest, AReceiptSetsTheStateTheCardItsSizeAndItsSymbol) {
  struct Case {
    O outcome;
    C state;
    VoiceOverlayPresentation presentation;
    std::optional<std::string> symbol;  // none: no activity
    OverlaySize size;
  };
  using P = VoiceOverlayPresentation;
  const std::vector<Case> cases = {
      {O::launched, C::ready, P::actionReceipt, "checkmark.circle.fill", {220, 34}},
      {O::handedOff, C::ready, P::actionReceipt, "arrow.up.forward.circle.fill", {220, 34}},
      {O::completed, C::ready, P::actionReceipt, "checkmark.circle.fill", {220, 34}},
      {O::failed, C::failed, P::standard, std::nullopt, {205, 34}},
      {O::timedOut, C::failed, P::standard, std::nullopt, {205, 34}},
      {O::blocked, C::failed, P::standard, std::nullopt, {205, 34}},
  };
  const std::string message = "The coordinator's sentence.";
  for (const auto& c : cases) {
    const std::string name(rawValue(c.outcome));
    auto m = start();
    plan("open safari");
    auto p = FakeConductor::makePlan();
    conductor.detail = message;
    answerPlan(PlanResult::success(p));
    answerResolution(Resolution{Resolution::Executed{FakeConductor::makeReceipt(p, c.outcome)}});
    EXPECT_TRUE(m->sessionState().is(c.state)) << name;
    EXPECT_EQ(m->detailMessage(), message) << name;
    EXPECT_EQ(overlay(*m).presentation(), c.presentation) << name;
    EXPECT_EQ(m->overlayController().panel()->contentSize(), c.size) << name;
    EXPECT_TRUE(m->overlayController().panel()->hasShadow()) << name;
    if (c.symbol) {
      EXPECT_EQ(overlay(*m).activity(), (VoiceOverlayActivity{p.action().title(), localizedTitle(c.outcome), *c.symbol}))
          << name;
      EXPECT_EQ(overlay(*m).transcript(), localizedTitle(c.outcome)) << name;
    } else {
      EXPECT_EQ(overlay(*m).state(), VoiceSessionState::failed(message)) << name;
      EXPECT_EQ(overlay(*m).activity(), std::nullopt) << name;
    }
    // Up for 1.4 s, or as long as what it shows (its title and detail) takes to read when that
    // is longer.
    const std::string title = overlay(*m).displayTitle();
    const std::string detail = VoiceOverlayViewModel::cardDetail(overlay(*m));
    const std::string sentence = detail.empty() || detail == title ? title : title + " " + detail;
    executor.advance(std::max<Executor::Duration>(1400ms, durationFromSeconds(1 + scalarCount(sentence) / 15.0)));
    EXPECT_FALSE(overlayVisible(*m) && overlay(*m).presentation() == c.presentation &&
                 !overlay(*m).isPersistentLauncher())
        << name;
  }

  // A cancelled receipt shows no card and brings the launcher back.
  auto m = start();
  plan("open safari");
  auto p = FakeConductor::makePlan();
  answerPlan(PlanResult::success(p));
  const int restoresBefore = peer->clickLauncherRestores();
  answerResolution(Resolution{Resolution::Executed{FakeConductor::makeReceipt(p, O::cancelled)}});
  EXPECT_TRUE(m->sessionState().is(C::idle));
  EXPECT_EQ(peer->clickLauncherRestores(), restoresBefore + 1);
}

TEST_F(ConductorTest, TheReceiptActivityTakesTheQuerySummaryAsItsDetailAndBoundsItsTexts) {
  const auto plan = FakeConductor::makePlan();
  const std::vector<std::pair<O, std::string>> symbols = {
      {O::failed, "xmark.circle.fill"},
      {O::timedOut, "clock.badge.exclamationmark.fill"},
      {O::blocked, "hand.raised.circle.fill"},
      {O::cancelled, "minus.circle.fill"},
  };
  for (const auto& [outcome, symbol] : symbols) {
    EXPECT_EQ(Peer::conductorReceiptActivity(FakeConductor::makeReceipt(plan, outcome), std::nullopt).systemImage,
              symbol);
  }
  const ConductorQueryResult result{LocalFileSearchOutput{"report", true}, ConductorCoordinator::systemNow(),
                                    std::nullopt};
  const auto activity = Peer::conductorReceiptActivity(FakeConductor::makeReceipt(plan, O::completed), result);
  EXPECT_EQ(activity.detail, VoiceOverlayDisplayText::bounded(result.localizedSummary(), 240));
  EXPECT_EQ(activity.title, plan.action().title());

  // In the session the card's line is the summary too.
  auto m = start();
  this->plan("find report");
  conductor.queryResult = result;
  answerPlan(PlanResult::success(plan));
  answerResolution(Resolution{Resolution::Executed{FakeConductor::makeReceipt(plan, O::completed)}});
  EXPECT_EQ(overlay(*m).transcript(), activity.detail);
  EXPECT_EQ(overlay(*m).activity(), activity);
}

// ---- privacy ----

TEST_F(ConductorTest, AReceiptAfterASleepDuringTheActionShowsNothingAndClearsTheCoordinator) {
  auto m = start();
  readyDictation();
  ASSERT_TRUE(peer->suspendPendingDictationForConductorIfNeeded());
  auto p = planForReview();
  m->confirmConductorAction(p.id());
  conductor.executing = true;
  systemEvents.post(SystemEvents::Notification::willSleep);
  EXPECT_TRUE(peer->discardConductorResultAfterPrivacyEvent());
  conductor.executing = false;
  conductor.plan.reset();
  const int clearsBefore = conductor.clears;
  auto completion = std::move(conductor.confirmations[0].completion);
  completion(FakeConductor::makeReceipt(p, O::completed));
  EXPECT_FALSE(peer->discardConductorResultAfterPrivacyEvent());
  EXPECT_EQ(conductor.clears, clearsBefore + 1);
  EXPECT_TRUE(m->sessionState().is(C::idle));
  EXPECT_EQ(m->detailMessage(), kPrivacy);
  EXPECT_EQ(m->finalTranscript(), "");
  EXPECT_FALSE(m->resultNeedsInsertion());
  EXPECT_FALSE(peer->suspendedDictationResult());
  EXPECT_FALSE(overlayVisible(*m));
  EXPECT_FALSE(m->isConductorConfirmationInFlight());
}

// ---- the review window ----

TEST_F(ConductorTest, TheReviewWindowOpensOnlyForAPlanOrReceiptWhileNothingRuns) {
  struct Case {
    std::string name;
    std::function<void(ConductorTest&)> arrange;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"neither plan nor receipt", [](ConductorTest&) {}, false},
      {"a pending plan", [](ConductorTest& t) { t.conductor.plan = FakeConductor::makePlan(); }, true},
      {"a latest receipt", [](ConductorTest& t) { t.conductor.outcome = O::completed; }, true},
      {"executing",
       [](ConductorTest& t) {
         t.conductor.plan = FakeConductor::makePlan();
         t.conductor.executing = true;
       },
       false},
      {"a confirmation in flight",
       [](ConductorTest& t) {
         t.conductor.plan = FakeConductor::makePlan();
         t.peer->isConductorConfirmationInFlight() = true;
       },
       false},
      {"no window opener",
       [](ConductorTest& t) {
         t.conductor.plan = FakeConductor::makePlan();
         t.openerInstalled = false;
       },
       false},
  };
  for (const auto& c : cases) {
    conductor.plan.reset();
    conductor.outcome.reset();
    conductor.executing = false;
    openerInstalled = true;
    auto m = start();
    int opened = 0;
    c.arrange(*this);
    if (openerInstalled) m->openActionReviewWindow = [&] { ++opened; };
    m->overlayController().show(VoiceSessionState::Ready{}, "card", VoiceOverlayPresentation::actionReview,
                                std::nullopt, std::nullopt, VoiceOverlayCaptureControl::releaseShortcut);
    peer->scheduleOverlayHide(1s);
    const int preparedBefore = reviewFocus->prepared;
    // The overlay's review click is the same call.
    m->overlayController().onActionReview();
    EXPECT_EQ(opened, c.opens ? 1 : 0) << c.name;
    EXPECT_EQ(m->isActionReviewPresented(), c.opens) << c.name;
    EXPECT_EQ(reviewFocus->prepared, preparedBefore + (c.opens ? 1 : 0)) << c.name;
    EXPECT_EQ(overlayVisible(*m), !c.opens) << c.name;
    // An opened window cancelled the pending hide: it never reaches the launcher.
    const int restoresBefore = peer->clickLauncherRestores();
    executor.advance(1s);
    if (c.opens) {
      EXPECT_EQ(peer->clickLauncherRestores(), restoresBefore) << c.name;
    }
  }
}

TEST_F(ConductorTest, AfterDismissalFocusReturnsOnceAfterOneYield) {
  auto m = start();
  conductor.plan = FakeConductor::makePlan();
  m->openActionReviewWindow = [] {};
  ASSERT_TRUE(m->presentConductorReview());
  // The controller closes the window, then the window reports its disappearance: one restore.
  int dismissed = 0;
  m->dismissActionReviewWindow = [&] { ++dismissed; };
  m->cancelPendingConductorAction();
  m->completeActionReviewDismissal();
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(reviewFocus->restored, 0);
  EXPECT_TRUE(peer->actionReviewFocusRestoreTask());
  executor.runUntilIdle();
  EXPECT_EQ(reviewFocus->restored, 1);
  EXPECT_FALSE(peer->actionReviewFocusRestoreTask());

  // A new presentation before the yield cancels the pending restore.
  conductor.plan = FakeConductor::makePlan();
  ASSERT_TRUE(m->presentConductorReview());
  m->completeActionReviewDismissal();
  ASSERT_TRUE(m->presentConductorReview());
  executor.runUntilIdle();
  EXPECT_EQ(reviewFocus->restored, 1);
}

}  // namespace
}  // namespace kiv
