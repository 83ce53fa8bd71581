#include "platform/linux/MainRunLoop.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <string>
#include <thread>

#include <pthread.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;

TEST(MainRunLoop, RunsWorkInOrderOfDueTimeUntilStopped) {
  MainRunLoop loop;
  std::string order;
  loop.postAfter(2ms, [&] { order += "c"; });
  loop.post([&] { order += "a"; });
  auto cancelled = loop.postAfter(1ms, [&] { order += "x"; });
  cancelled.cancel();
  loop.post([&] {
    order += "b";
    loop.post([&] { order += "!"; });  // posted from within a task: after what is already due
  });
  loop.postAfter(5ms, [&] { loop.stop(); });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(order, "ab!c");
}

TEST(MainRunLoop, WorkFromOtherThreadsRunsOnTheLoopsThread) {
  MainRunLoop loop;
  auto mainThread = std::this_thread::get_id();
  bool ranHere = false;
  std::thread other([&] {
    loop.post([&] {
      ranHere = std::this_thread::get_id() == mainThread;
      loop.stop();
    });
  });
  EXPECT_EQ(loop.run(), 0);
  other.join();
  EXPECT_TRUE(ranHere);
}

TEST(MainRunLoop, GLibSourcesRunOnTheLoopBesideItsOwnWork) {
  MainRunLoop loop;
  std::string order;
  struct State {
    MainRunLoop* loop;
    std::string* order;
  } state{&loop, &order};
  // A GLib timer that fires while the loop has nothing of its own due, then ends the loop.
  g_timeout_add(
      3,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<State*>(data);
        *s->order += "g";
        s->loop->post([s] { *s->order += "!"; s->loop->stop(); });
        return G_SOURCE_REMOVE;
      },
      &state);
  loop.post([&] { order += "a"; });
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(order, "ag!");
}

TEST(MainRunLoop, TerminationSignalsEndTheLoopInsteadOfTheProcess) {
  for (int signal : {SIGTERM, SIGINT}) {
    MainRunLoop loop;
    bool workAfterSignal = false;
    // Sent from another thread to the loop's thread, as a signal from outside arrives.
    pthread_t loopThread = ::pthread_self();
    std::thread other([&] { ::pthread_kill(loopThread, signal); });
    other.join();
    loop.postAfter(1h, [&] { workAfterSignal = true; });
    EXPECT_EQ(loop.run(), signal);
    EXPECT_FALSE(workAfterSignal);
  }
}

}  // namespace
}  // namespace kiv
