// A spoken calendar command from the transcript to the desktop's calendar: the real calendar
// parser, the coordinator's review and confirmation, and the executor with the back-ends the
// application builds on Linux, writing into the calendar service (Evolution Data Server) that
// the test starts on a private session bus. The stored events are read back through libecal.
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorExecutor/tests/SpokenCalendarRig.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "conductorcore/ConductorConfirmationGate.h"
#include "testsupport/MainThreadProbe.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace kiv {
namespace {

using Outcome = ConductorActionOutcome;
namespace Connector = ConductorConnector;

const std::string kCommand = "add lunch with Anna tomorrow at 1 pm to my calendar";

std::int64_t secondsOf(ConductorDate date) { return static_cast<std::int64_t>(millisecondsSince1970(date) / 1000); }

class SpokenCalendarCommand : public ::testing::Test {
 protected:
  ConductorExecutionResponse execute(const ConductorActionPlan& plan,
                                     const ConductorExecutionAuthorization& authorization) {
    std::optional<ConductorExecutionResponse> response;
    rig.executor.execute(plan, authorization, ConductorActionCatalog::make("", {}), ConductorCoordinator::systemNow(),
                         [&](ConductorExecutionResponse r) { response = std::move(r); });
    rig.main.runUntilIdle();
    EXPECT_TRUE(testsupport::pumpUntil(rig.main, [&] { return response.has_value(); }, rig.wait));
    return response.value_or(ConductorExecutionResponse{
        ConductorActionReceipt(Uuid(), plan, "no answer", Outcome::cancelled, ConductorDate{}), std::nullopt});
  }

  executor_testing::SpokenCalendarRig rig;
};

TEST_F(SpokenCalendarCommand, TheConfirmedPlanWritesOneEventAndTheReceiptSaysCompleted) {
  bool reviewRequired = false;
  const auto plan = rig.reviewed(kCommand, &reviewRequired);
  EXPECT_EQ(plan.action().id(), "system.calendar.create");
  EXPECT_TRUE(reviewRequired);  // a calendar write always waits for the user
  ASSERT_TRUE(plan.calendarEvent());
  EXPECT_TRUE(rig.service.events().empty());  // nothing before the confirmation

  const auto heard = rig.confirm(plan);
  ASSERT_TRUE(heard && heard->has_value());
  const auto& receipt = **heard;
  EXPECT_EQ(receipt.outcome(), Outcome::completed);
  EXPECT_EQ(receipt.connector(), Connector::eventKit);
  EXPECT_EQ(receipt.planID(), plan.id());
  EXPECT_EQ(rig.coordinator.detailMessage(), "The verified system action completed.");

  const auto events = rig.service.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary, "lunch with Anna");
  EXPECT_EQ(events[0].start.epochSeconds, secondsOf(plan.calendarEvent()->startDate()));
  EXPECT_EQ(events[0].end.epochSeconds, secondsOf(plan.calendarEvent()->endDate()));
  EXPECT_TRUE(events[0].start.value.ends_with("T130000")) << events[0].start.value;
  EXPECT_EQ(events[0].start.zoneLocation, "Europe/Berlin");

  // The plan was used up: confirming it again runs nothing.
  const auto again = rig.confirm(plan);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
  EXPECT_EQ(rig.service.events().size(), 1u);
}

TEST_F(SpokenCalendarCommand, TheSameAuthorizationRunsOnceAndTheLedgerRefusesTheSecondRun) {
  const auto plan = rig.reviewed(kCommand);
  rig.coordinator.cancelPendingPlan();
  // The review window's confirmation, as the coordinator's gate grants it.
  ConductorConfirmationGate gate;
  ASSERT_TRUE(gate.present(plan).has_value());
  const auto authorization = gate.confirm(plan, ConductorCoordinator::systemNow(), 15);
  ASSERT_TRUE(authorization.has_value());

  const auto first = execute(plan, *authorization);
  EXPECT_EQ(first.receipt.outcome(), Outcome::completed);
  EXPECT_EQ(first.receipt.connector(), Connector::eventKit);
  ASSERT_EQ(rig.service.events().size(), 1u);

  const auto second = execute(plan, *authorization);
  EXPECT_EQ(second.receipt.outcome(), Outcome::blocked);
  EXPECT_EQ(second.receipt.connector(), Connector::intentLock);
  EXPECT_EQ(rig.service.events().size(), 1u);
}

// The calendar service's programs are stopped (SIGSTOP) while an event is written: the main
// thread answers every 10 ms throughout, and a stop of the run still gets its receipt.
TEST_F(SpokenCalendarCommand, AStoppedCalendarServiceNeverHoldsTheMainThread) {
  using namespace std::chrono_literals;
  // Started by a first write, then stopped.
  const auto first = rig.confirm(rig.reviewed(kCommand));
  ASSERT_TRUE(first && first->has_value());
  ASSERT_EQ((*first)->outcome(), Outcome::completed);
  ASSERT_GT(rig.service.signalServices(SIGSTOP), 0u);
  struct Resume {
    const testing::PrivateCalendarService& service;
    ~Resume() { service.signalServices(SIGCONT); }
  } resume{rig.service};

  const auto plan = rig.reviewed("add dinner with Anna tomorrow at 7 pm to my calendar");
  rig.coordinator.cancelPendingPlan();
  ConductorConfirmationGate gate;
  ASSERT_TRUE(gate.present(plan).has_value());
  const auto authorization = gate.confirm(plan, ConductorCoordinator::systemNow(), 15);
  ASSERT_TRUE(authorization.has_value());
  testing::MainThreadProbe probe(rig.main);
  std::optional<ConductorExecutionResponse> response;
  const auto handle =
      rig.executor.execute(plan, *authorization, ConductorActionCatalog::make("", {}), ConductorCoordinator::systemNow(),
                           [&](ConductorExecutionResponse r) { response = std::move(r); });
  // The write waits on the stopped service for as long as the test lets it.
  testsupport::pumpUntil(rig.main, [&] { return response.has_value(); }, 1500ms);
  EXPECT_FALSE(response.has_value()) << "the stopped service cannot have answered";
  handle.cancel();
  EXPECT_TRUE(testsupport::pumpUntil(rig.main, [&] { return response.has_value(); }, 10s));
  probe.stop();
  rig.main.runUntilIdle();
  EXPECT_GT(probe.answered(), 100u);
  EXPECT_LT(probe.worstDelay(), 100ms);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->receipt.connector(), Connector::eventKit);
  EXPECT_EQ(response->receipt.outcome(), Outcome::failed);
}

}  // namespace
}  // namespace kiv
