#include "common/ManualExecutor.h"
#include "common/tests/TempFolder.h"
#include "platform/sim/SimulatedDownloadSession.h"
#include "platform/tests/RecordingDownloadDelegate.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using kiv::testing::RecordingDownloadDelegate;
using kiv::testing::TempFolder;

TEST(SimulatedDownloadSession, DeliversTheScriptInOrderThroughTheExecutor) {
  ManualExecutor main;
  RecordingDownloadDelegate delegate;
  TempFolder folder;
  SimulatedDownloadSession session(main, delegate, folder.path());
  auto task = session.downloadTask("https://models.example/tiny.bin");
  task->resume();
  auto& scripted = *session.tasks().at(0);
  EXPECT_EQ(scripted.resumeCount(), 1);

  auto decision = std::make_shared<std::optional<bool>>();
  session.redirect(scripted, 302, "http://elsewhere.example/tiny.bin", decision);
  session.setStatusCode(scripted, 200);
  session.progress(scripted, 4, 4, 10);
  session.deliverFile(scripted, "data");
  session.complete(scripted);
  EXPECT_TRUE(delegate.events.empty());  // nothing before the executor runs
  main.runUntilIdle();

  EXPECT_EQ(delegate.events, (std::vector<std::string>{"redirect", "progress", "file", "complete"}));
  EXPECT_EQ(*decision, false);
  EXPECT_EQ(task->statusCode(), 200);
  EXPECT_EQ(delegate.delivered, "data");
  EXPECT_FALSE(std::filesystem::exists(delegate.deliveredAt));

  // A cancellation is reported once; later scripted reports still arrive, as late ones can.
  task->cancel();
  task->cancel();
  session.progress(scripted, 1, 5, 10);
  main.runUntilIdle();
  EXPECT_EQ(delegate.completions, 2);
  EXPECT_EQ(delegate.error->code, DownloadErrorCode::cancelled);
  EXPECT_EQ(delegate.events.back(), "progress");
  EXPECT_EQ(scripted.cancelCount(), 2);
}

}  // namespace
}  // namespace kiv
