// libatspi dispatching on a thread and main context of the program's own (GMainContextThread)
// against real target windows on a private desktop: questions are answered and events heard
// there while the main thread never runs GLib's default main context, the focus tracker is read
// from the main thread, and a stopped target holds only the accessibility thread.
#include "platform/linux/AtspiFocusTracker.h"
#include "platform/linux/GMainContextThread.h"

#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "common/ManualExecutor.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/MainThreadProbe.h"
#include "testsupport/TargetWindow.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace A = AccessibilityAttribute;

// The descriptors a GLib main context waits on (its own wake-up descriptor among them). The
// caller owns the context.
std::set<int> descriptorsOf(GMainContext* context) {
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> fds(16);
  gint timeout = 0;
  gint count = 0;
  while ((count = g_main_context_query(context, G_MAXINT, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size()))
    fds.resize(static_cast<std::size_t>(count));
  fds.resize(static_cast<std::size_t>(count));
  g_main_context_check(context, G_MAXINT, fds.data(), count);
  std::set<int> descriptors;
  for (const auto& fd : fds) descriptors.insert(fd.fd);
  return descriptors;
}

// The two ways libatspi reaches an application: Qt answers over the accessibility bus itself,
// GTK 3 over a connection of its own to each client, on which libatspi waits differently. A
// multi-line field of each.
struct TargetField {
  testing::TargetWindow::Toolkit toolkit;
  std::string name;
  std::string field;
};
const TargetField targetFields[] = {{testing::TargetWindow::Toolkit::qt, "qt", "textEdit"},
                                    {testing::TargetWindow::Toolkit::gtk3, "gtk3", "textView"}};

class AtspiOnItsOwnThread : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AtspiAccessibilityClient::connectedSessionBus()) {
      GTEST_SKIP() << "AT-SPI is connected to an earlier test's desktop; run each test in a process of its own, as ctest does";
    }
    // The main thread holds GLib's default context for the whole test and never runs it, so
    // nothing anywhere dispatches on it.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    holdsDefaultContext = true;
    defaultContextBefore = descriptorsOf(g_main_context_default());
    desktop = std::make_unique<testing::DesktopSession>();
    accessibility = std::make_unique<GMainContextThread>("kiv-a11y-test");
    ASSERT_TRUE(AtspiAccessibilityClient::dispatchOn(accessibility->context()));
    client = std::make_unique<AtspiAccessibilityClient>([this]() -> std::optional<std::int32_t> {
      return tracker ? tracker->focusedProcess() : std::nullopt;
    });
    ASSERT_TRUE(onAccessibilityThread([&] { return client->requestTrust(); }));
  }

  void TearDown() override {
    for (pid_t stopped : stoppedProcesses) ::kill(stopped, SIGCONT);
    // The tracker and the client end on the thread that runs libatspi's context.
    if (accessibility) {
      onAccessibilityThread([&] {
        if (listener) {
          atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
          g_object_unref(listener);
        }
        tracker.reset();
        client.reset();
        return true;
      });
    }
    accessibility.reset();
    windows.clear();
    desktop.reset();
    if (holdsDefaultContext) g_main_context_release(g_main_context_default());
  }

  // Runs `work` on the accessibility thread and waits for its answer.
  template <class Work>
  auto onAccessibilityThread(Work work) -> decltype(work()) {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto answer = task->get_future();
    accessibility->post([task] { (*task)(); });
    if (answer.wait_for(30s) != std::future_status::ready) {
      throw std::runtime_error("the accessibility thread did not answer within 30 s");
    }
    return answer.get();
  }

  testing::TargetWindow& startWindow(testing::TargetWindow::Toolkit toolkit = testing::TargetWindow::Toolkit::qt) {
    windows.push_back(std::make_unique<testing::TargetWindow>(true, toolkit));
    return *windows.back();
  }

  // The element that holds the focus once `field` has it, asked on the accessibility thread.
  AccessibilityElement focusedField(testing::TargetWindow& window, const std::string& field) {
    window.focus(field);
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      const auto element = onAccessibilityThread([&]() -> AccessibilityElement {
        const auto focused = client->copyAttribute(client->systemWideElement(), A::focusedUIElement);
        if (!focused || !std::holds_alternative<AccessibilityElement>(*focused)) return {};
        const auto element = std::get<AccessibilityElement>(*focused);
        if (client->processIdentifier(element) != window.pid()) return {};
        return element;
      });
      if (element && window.state(field).focused) return element;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << field << " never had the focus";
    return {};
  }

  // Waits until the window's application is on the accessibility bus. Qt joins it only after its
  // window is shown, and a window can take the focus before: that move is announced to nobody.
  bool joinedTheBus(testing::TargetWindow& window) {
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      if (onAccessibilityThread([&] { return bool(client->applicationElement(window.pid())); })) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  void stop(testing::TargetWindow& window) {
    ASSERT_EQ(::kill(window.pid(), SIGSTOP), 0);
    stoppedProcesses.push_back(window.pid());
  }

  bool holdsDefaultContext = false;
  std::set<int> defaultContextBefore;
  std::unique_ptr<testing::DesktopSession> desktop;
  std::unique_ptr<GMainContextThread> accessibility;
  std::unique_ptr<AtspiAccessibilityClient> client;
  std::shared_ptr<AtspiFocusTracker> tracker;
  std::vector<std::unique_ptr<testing::TargetWindow>> windows;
  std::vector<pid_t> stoppedProcesses;
  // The threads a listener of the test's own was called on.
  struct Deliveries {
    std::mutex mutex;
    std::set<std::thread::id> seen;
    void note() {
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
    }
    std::set<std::thread::id> threads() {
      std::lock_guard lock(mutex);
      return seen;
    }
  } deliveries;
  AtspiEventListener* listener = nullptr;
};

// Both kinds of application are asked on the accessibility thread, and GLib's default context
// watches none of libatspi's connections, not even for a moment: the GTK program's own
// connection is on the accessibility thread's context from its start.
TEST_F(AtspiOnItsOwnThread, QuestionsAreAnsweredWithoutTheDefaultMainContext) {
  for (const TargetField& c : targetFields) {
    SCOPED_TRACE(c.name);
    const int connectionsBefore = AtspiAccessibilityClient::connectionsGivenTheContextAtOnce();
    auto& window = startWindow(c.toolkit);
    window.setText(c.field, "dictated here");
    const auto element = focusedField(window, c.field);
    ASSERT_TRUE(element);
    const auto [role, value] = onAccessibilityThread([&] {
      return std::pair{client->copyAttribute(element, A::role), client->copyAttribute(element, A::value)};
    });
    EXPECT_EQ(role, AccessibilityRead(std::string("AXTextArea")));
    EXPECT_EQ(value, AccessibilityRead(std::string("dictated here")));
    // Qt answers over the accessibility bus itself; GTK offers a connection of its own.
    if (c.toolkit == testing::TargetWindow::Toolkit::gtk3) {
      EXPECT_GT(AtspiAccessibilityClient::connectionsGivenTheContextAtOnce(), connectionsBefore);
    }
  }
  EXPECT_EQ(descriptorsOf(g_main_context_default()), defaultContextBefore);

  // With nothing to do, the accessibility thread waits rather than turning its context over.
  clockid_t clock{};
  ASSERT_EQ(onAccessibilityThread([&] { return ::pthread_getcpuclockid(::pthread_self(), &clock); }), 0);
  const auto processorTime = [&] {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  };
  const auto before = processorTime();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(processorTime() - before, 100ms);
}

// The tracker hears the focus move between two windows on the accessibility thread, and the
// main thread reads it there without asking anything.
TEST_F(AtspiOnItsOwnThread, TheFocusTrackerHearsEventsThereAndTheMainThreadReadsThem) {
  // A listener of the test's own, beside the tracker's: which thread libatspi delivers on.
  onAccessibilityThread([&] {
    listener = atspi_event_listener_new(
        [](AtspiEvent* event, void* data) {
          static_cast<Deliveries*>(data)->note();
          g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        &deliveries, nullptr);
    return atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
  });
  const auto mainReads = [&](pid_t expected) {
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      if (tracker->focusedProcess() == expected) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };

  auto& first = startWindow();
  ASSERT_TRUE(focusedField(first, "lineEdit"));
  // Made once the focus is there, so that its first read finds it: a tracker listening earlier
  // hears nothing of a focus the window took before it joined the bus.
  tracker = std::make_shared<AtspiFocusTracker>(*client, accessibility.get());
  // Read from the main thread: listening starts by a turn of the accessibility thread.
  EXPECT_TRUE(mainReads(first.pid()));
  EXPECT_TRUE(tracker->isListening());

  // From here on only events move it: nothing asks the tree where the focus is.
  auto& second = startWindow();
  ASSERT_TRUE(joinedTheBus(second));
  second.focus("textEdit");
  EXPECT_TRUE(mainReads(second.pid()));
  first.focus("textEdit");
  EXPECT_TRUE(mainReads(first.pid()));

  const std::thread::id accessibilityThread = onAccessibilityThread([] { return std::this_thread::get_id(); });
  EXPECT_EQ(deliveries.threads(), std::set<std::thread::id>{accessibilityThread});
  EXPECT_EQ(descriptorsOf(g_main_context_default()), defaultContextBefore);
}

// A stopped target holds the accessibility thread for the question's bound and no longer; the
// main thread keeps running its work on time meanwhile and reads the focus without waiting.
TEST_F(AtspiOnItsOwnThread, AStoppedTargetHoldsOnlyTheAccessibilityThread) {
  tracker = std::make_shared<AtspiFocusTracker>(*client, accessibility.get());
  for (const TargetField& c : targetFields) {
    SCOPED_TRACE(c.name);
    auto& window = startWindow(c.toolkit);
    const auto element = focusedField(window, c.field);
    ASSERT_TRUE(element);
    ASSERT_EQ(onAccessibilityThread([&] { return tracker->focusedProcess(); }), window.pid());
    stop(window);
    // Facts read with the focus are kept 0.1 s; these must be asked.
    std::this_thread::sleep_for(150ms);

    struct Outcome {
      int unanswered = 0;
      Clock::duration waited{};
    };
    std::promise<Outcome> asked;
    auto outcome = asked.get_future();
    ManualExecutor main;
    testing::MainThreadProbe probe(main);
    accessibility->post([&] {
      Outcome result;
      const auto start = Clock::now();
      client->setQuestionDeadline(start + 750ms);
      for (int round = 0; round < 10; ++round) {
        for (const auto attribute : {A::value, A::selectedTextRange, A::enabled, A::isEditable}) {
          if (!client->copyAttribute(element, attribute)) ++result.unanswered;
        }
      }
      result.waited = Clock::now() - start;
      client->setQuestionDeadline(std::nullopt);
      asked.set_value(result);
    });
    Clock::duration longestRead{};
    std::optional<std::int32_t> lastRead;
    testsupport::pumpUntil(
        main,
        [&] {
          const auto before = Clock::now();
          lastRead = tracker->focusedProcess();
          longestRead = std::max(longestRead, Clock::now() - before);
          return outcome.wait_for(0s) == std::future_status::ready;
        },
        30s, 5ms);
    probe.stop();
    main.runUntilIdle();
    ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready);
    const Outcome result = outcome.get();

    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("%s: questions to the stopped target: %d unanswered in %.0f ms; main thread: %zu probe tasks, worst "
                "delay %.1f ms; longest focusedProcess() read %.3f ms\n",
                c.name.c_str(), result.unanswered, ms(result.waited), probe.answered(), ms(probe.worstDelay()),
                ms(longestRead));
    RecordProperty(c.name + "_question_wait_ms", static_cast<int>(ms(result.waited)));
    RecordProperty(c.name + "_probe_worst_delay_ms", static_cast<int>(ms(probe.worstDelay())));
    EXPECT_EQ(result.unanswered, 40);
    // The target was asked and did not answer: the thread waited for it, up to the bound.
    EXPECT_GE(result.waited, 500ms);
    EXPECT_LT(result.waited, 3s);
    EXPECT_GT(probe.answered(), 40u) << "the probe ran through the stopped target's silence";
    EXPECT_LT(probe.worstDelay(), 100ms);
    EXPECT_EQ(lastRead, window.pid());
    EXPECT_LT(longestRead, 100ms);

    // Running again, it answers on the same thread.
    ::kill(window.pid(), SIGCONT);
    EXPECT_TRUE(
        onAccessibilityThread([&] { return client->copyAttribute(element, A::selectedTextRange).has_value(); }));
  }
}

}  // namespace
}  // namespace kiv
