// The return of focus after review, over the simulated desktop: what is remembered before the
// window opens, and when the remembered application is activated again.
#include "KivVeskVoice/ConductorPresentation/ActionReviewFocusCoordinator.h"

#include "platform/sim/SimulatedWorkspace.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv {
namespace {

constexpr std::int32_t self = 100;
using Identity = ActionReviewFocusCoordinator::ApplicationIdentity;
using Id = std::optional<std::string>;

RunningApplication app(std::int32_t pid, Id bundle) { return RunningApplication{pid, std::move(bundle), true, false}; }
const RunningApplication ours = app(self, "app.kivvoice");
const RunningApplication writer = app(200, "org.example.writer");
const RunningApplication browser = app(300, "org.example.browser");

struct Desktop {
  SimulatedWorkspace workspace;
  ActionReviewFocusCoordinator coordinator{workspace};
  Desktop() {
    workspace.setCurrentProcessIdentifier(self);
    for (const auto& a : {ours, writer, browser}) workspace.addRunningApplication(a);
  }
  // The user opens the review from the overlay while `front` is in front; then our window takes it.
  void present(std::optional<RunningApplication> front) {
    workspace.setFrontmostApplication(std::move(front));
    coordinator.prepareForPresentation();
    workspace.setFrontmostApplication(ours);
  }
};

TEST(ActionReviewFocusCoordinator, WhatIsRemembered) {
  struct Row {
    const char* name;
    std::optional<RunningApplication> front;
    std::optional<Identity> remembered;
  };
  const Row rows[] = {
      {"another application", writer, Identity{200, "org.example.writer"}},
      {"one without an identifier", app(201, std::nullopt), Identity{201, std::nullopt}},
      {"this application itself", ours, std::nullopt},
      {"nothing in front", std::nullopt, std::nullopt},
      {"process id 0", app(0, "org.example.zero"), std::nullopt},
      {"negative process id", app(-4, "org.example.negative"), std::nullopt},
  };
  for (const auto& r : rows) {
    Desktop d;
    // Whatever was remembered before is replaced in every case.
    d.present(browser);
    d.present(r.front);
    EXPECT_EQ(d.coordinator.returnApplication(), r.remembered) << r.name;
    if (!r.remembered) {
      EXPECT_FALSE(d.coordinator.restoreAfterDismissal()) << r.name;
      EXPECT_TRUE(d.workspace.activations.empty()) << r.name;
    }
  }
}

TEST(ActionReviewFocusCoordinator, RestoreActivatesOnlyTheSameRunningProgramWhileWeAreInFront) {
  struct Row {
    const char* name;
    RunningApplication remembered;
    std::function<void(SimulatedWorkspace&)> meanwhile;
    bool restored;
    bool asked;  // whether the desktop was asked to activate anything
  };
  const Row rows[] = {
      {"same program, we are in front", writer, [](SimulatedWorkspace&) {}, true, true},
      {"a third application in front", writer, [](SimulatedWorkspace& w) { w.setFrontmostApplication(browser); },
       false, false},
      {"nothing in front", writer, [](SimulatedWorkspace& w) { w.setFrontmostApplication(std::nullopt); }, false,
       false},
      {"the process is gone", writer, [](SimulatedWorkspace& w) { w.removeRunningApplication(200); }, false, false},
      {"the process is terminated", writer,
       [](SimulatedWorkspace& w) { w.addRunningApplication(RunningApplication{200, "org.example.writer", false, true}); },
       false, false},
      {"the process id now names another program", writer,
       [](SimulatedWorkspace& w) { w.addRunningApplication(app(200, "org.example.other")); }, false, false},
      {"identifier only when remembered", writer,
       [](SimulatedWorkspace& w) { w.addRunningApplication(app(200, std::nullopt)); }, false, false},
      {"identifier only now", app(201, std::nullopt),
       [](SimulatedWorkspace& w) { w.addRunningApplication(app(201, "org.example.writer")); }, false, false},
      {"no identifier on either side", app(201, std::nullopt),
       [](SimulatedWorkspace& w) { w.addRunningApplication(app(201, std::nullopt)); }, true, true},
      {"the desktop refuses", writer, [](SimulatedWorkspace& w) { w.acceptsActivation = false; }, false, true},
  };
  for (const auto& r : rows) {
    Desktop d;
    d.workspace.addRunningApplication(r.remembered);
    d.present(r.remembered);
    r.meanwhile(d.workspace);
    const auto frontBefore = d.workspace.frontmostApplication();
    EXPECT_EQ(d.coordinator.restoreAfterDismissal(), r.restored) << r.name;
    // Forgotten in every case.
    EXPECT_EQ(d.coordinator.returnApplication(), std::nullopt) << r.name;
    EXPECT_EQ(d.workspace.activations,
              r.asked ? std::vector<std::int32_t>{r.remembered.processIdentifier} : std::vector<std::int32_t>{})
        << r.name;
    if (r.restored) {
      EXPECT_EQ(d.workspace.frontmostApplication()->processIdentifier, r.remembered.processIdentifier) << r.name;
    } else {
      EXPECT_EQ(d.workspace.frontmostApplication(), frontBefore) << r.name;
    }
  }
}

TEST(ActionReviewFocusCoordinator, OneRestorePerPresentationAndTheLatestPresentationWins) {
  Desktop d;
  d.present(writer);
  d.present(browser);
  EXPECT_TRUE(d.coordinator.restoreAfterDismissal());
  d.workspace.setFrontmostApplication(ours);
  EXPECT_FALSE(d.coordinator.restoreAfterDismissal());
  EXPECT_EQ(d.workspace.activations, std::vector<std::int32_t>{300});

  // Shut-down forgets what a presentation remembered.
  d.present(writer);
  d.coordinator.forgetReturnApplication();
  EXPECT_FALSE(d.coordinator.restoreAfterDismissal());
  EXPECT_EQ(d.workspace.activations, std::vector<std::int32_t>{300});
}

TEST(ActionReviewFocusCoordinator, InjectedOperationsAreAskedInTheirOrder) {
  std::vector<std::string> calls;
  std::optional<Identity> front = Identity{200, std::nullopt};
  ActionReviewFocusCoordinator coordinator(ActionReviewFocusCoordinator::Dependencies{
      [&] {
        calls.push_back("self");
        return self;
      },
      [&] {
        calls.push_back("front");
        return front;
      },
      [&](const Identity& identity) {
        calls.push_back("activate " + std::to_string(identity.processIdentifier));
        return true;
      }});
  coordinator.prepareForPresentation();
  front = Identity{self, std::nullopt};
  EXPECT_TRUE(coordinator.restoreAfterDismissal());
  EXPECT_EQ(calls, (std::vector<std::string>{"front", "self", "front", "self", "activate 200"}));
}

}  // namespace
}  // namespace kiv
