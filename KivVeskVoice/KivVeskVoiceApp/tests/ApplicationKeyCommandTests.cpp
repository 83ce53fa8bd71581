#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "common/ManualExecutor.h"
#include "common/tests/LogRecorder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace kiv {
namespace {

using Key = ApplicationKeyCommand::Key;
using Phase = ApplicationKeyCommand::Phase;
using namespace std::chrono_literals;

constexpr std::uint64_t kMillisecond = 1000000;

// A relay on a virtual clock whose keys reach it `age` after they happened.
struct KeyRelayFixture {
  ManualExecutor executor;
  SimulatedVoiceAppController model;
  ApplicationKeyRelay relay{executor};
  // Offers a key as the channel does; whether it was applied.
  bool offer(Key key, Phase phase, std::uint64_t issuedAt, std::uint64_t age = 10 * kMillisecond) {
    const ApplicationKeyCommand command{key, phase, issuedAt};
    if (relay.admit(command, issuedAt + age)) return false;
    relay.apply(command, model);
    return true;
  }
};

TEST(ApplicationKeyCommand, TheMessageReadsBackAndNothingElseReads) {
  for (Key key : {Key::dictation, Key::conductor, Key::undo}) {
    for (Phase phase : {Phase::press, Phase::release, Phase::toggle}) {
      const ApplicationKeyCommand command{key, phase, 18446744073709551615ULL};
      EXPECT_LE(command.message().size(), ApplicationKeyCommand::maximumMessageSize);
      EXPECT_EQ(ApplicationKeyCommand::fromMessage(command.message()), command) << command.message();
    }
  }
  EXPECT_EQ(ApplicationKeyCommand{}.message(), "key dictation press 0");
  for (const char* message : {"", "reopen", "key", "key dictation press", "key dictation press ", "key dictation  press 1",
                              "key dictation hold 1", "key shift press 1", "key dictation press -1",
                              "key dictation press 1x", "key dictation press 18446744073709551616",
                              "KEY dictation press 1", "key dictation press 1 2"}) {
    EXPECT_EQ(ApplicationKeyCommand::fromMessage(message), std::nullopt) << message;
  }
  const auto first = ApplicationKeyCommand::now();
  EXPECT_LE(first, ApplicationKeyCommand::now());
}

// A launch is stamped with its start, which the kernel noted when the desktop started it, not
// with the moment its code first ran: a launch that reaches its first line late still carries
// the time of its key.
TEST(ApplicationKeyCommand, ALaunchIsStampedWithItsStartNotItsFirstLine) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const std::uint64_t before = ApplicationKeyCommand::now();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // A starved launch: its code runs long after its start.
    std::this_thread::sleep_for(300ms);
    const std::uint64_t stamps[2] = {ApplicationKeyCommand::processStartedAt(), ApplicationKeyCommand::now()};
    (void)!::write(report[1], stamps, sizeof stamps);
    ::_exit(0);
  }
  const std::uint64_t after = ApplicationKeyCommand::now();
  ::close(report[1]);
  std::uint64_t stamps[2] = {};
  ASSERT_EQ(::read(report[0], stamps, sizeof stamps), ssize_t(sizeof stamps));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  // The kernel keeps the start to its clock tick (10 ms), rounded down.
  EXPECT_GE(stamps[0] + 11 * kMillisecond, before);
  EXPECT_LE(stamps[0], after + kMillisecond);
  EXPECT_GE(stamps[1], stamps[0] + 300 * kMillisecond);
}

TEST(ApplicationKeyRelay, EachKeyReachesItsOperation) {
  const struct {
    Key key;
    Phase phase;
    std::vector<std::string> calls;
  } cases[] = {
      {Key::dictation, Phase::press, {"pressDictationKey"}},
      {Key::dictation, Phase::release, {"releaseDictationKey"}},
      {Key::dictation, Phase::toggle, {"toggleDictation"}},
      {Key::conductor, Phase::press, {"pressConductorKey"}},
      {Key::conductor, Phase::release, {"releaseConductorKey"}},
      {Key::conductor, Phase::toggle, {"toggleConductor"}},
      // The undo key acts on its press, as the grabbed key does; a binding's release is ignored.
      {Key::undo, Phase::press, {"undoLastInsertion"}},
      {Key::undo, Phase::release, {}},
      {Key::undo, Phase::toggle, {"undoLastInsertion"}},
  };
  for (const auto& c : cases) {
    KeyRelayFixture fixture;
    EXPECT_TRUE(fixture.offer(c.key, c.phase, 5 * kMillisecond));
    EXPECT_EQ(fixture.model.calls, c.calls) << ApplicationKeyCommand::name(c.key) << " " << ApplicationKeyCommand::name(c.phase);
    // The keys of the global-shortcuts service are stamped as they come.
    KeyRelayFixture service;
    EXPECT_TRUE(service.relay.perform({c.key, c.phase, ApplicationKeyCommand::now()}, service.model));
    EXPECT_EQ(service.model.calls, c.calls);
  }
}

// A stamp no sender can have made is refused and changes nothing: one ahead of the program's
// clock (the sender shares that clock and stamps before it sends), and one older than the 2 s the
// sender waits from its stamp before it reports the key as not applied. At both bounds exactly,
// the key counts.
TEST(ApplicationKeyRelay, AStampOutsideTheSendersPossibleRangeIsRefusedAndChangesNothing) {
  const std::uint64_t patience = 2000 * kMillisecond;
  const std::uint64_t arrival = 10'000 * kMillisecond;
  const struct {
    const char* name;
    std::uint64_t issuedAt;
    const char* refusal;  // the log's reason, or none
  } cases[] = {
      {"the largest stamp the message can carry", UINT64_MAX, "future"},
      {"a nanosecond ahead", arrival + 1, "future"},
      {"exactly the arrival", arrival, nullptr},
      {"just within the patience", arrival - patience, nullptr},
      {"a nanosecond past the patience", arrival - patience - 1, "stale"},
      {"long gone", 1, "stale"},
  };
  for (Key key : {Key::dictation, Key::conductor, Key::undo}) {
    for (Phase phase : {Phase::press, Phase::release, Phase::toggle}) {
      for (const auto& c : cases) {
        const std::string what = std::string(c.name) + ": " + std::string(ApplicationKeyCommand::name(key)) + " " +
                                 std::string(ApplicationKeyCommand::name(phase));
        testing::LogRecorder log;
        KeyRelayFixture f;
        const bool refused = f.relay.admit({key, phase, c.issuedAt}, arrival).has_value();
        EXPECT_EQ(refused, c.refusal != nullptr) << what;
        if (!c.refusal) continue;
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << what;
        EXPECT_TRUE(records[0].message.starts_with("event=key_command_dropped key=" +
                                                   std::string(ApplicationKeyCommand::name(key)) + " phase=" +
                                                   std::string(ApplicationKeyCommand::name(phase)) + " reason=" + c.refusal))
            << records[0].message;
        // Refused, it left the key state as it was: a real press and release right after apply.
        EXPECT_TRUE(f.model.calls.empty()) << what;
        EXPECT_TRUE(f.offer(key, Phase::press, arrival + kMillisecond)) << what;
        EXPECT_TRUE(f.offer(key, Phase::release, arrival + 2 * kMillisecond)) << what;
      }
    }
  }
  // Refused, a release stamped far ahead no longer outranks every real press, as it did when it
  // was taken in as a key of age 0.
  KeyRelayFixture f;
  EXPECT_TRUE(f.relay.admit({Key::dictation, Phase::release, UINT64_MAX}, arrival));
  EXPECT_TRUE(f.offer(Key::dictation, Phase::press, arrival + kMillisecond));
  EXPECT_TRUE(f.offer(Key::dictation, Phase::release, arrival + 200 * kMillisecond));
  EXPECT_TRUE(f.offer(Key::dictation, Phase::press, arrival + 400 * kMillisecond));
  EXPECT_EQ(f.model.calls,
            (std::vector<std::string>{"pressDictationKey", "releaseDictationKey", "pressDictationKey"}));
  f.executor.advance(ApplicationKeyRelay::holdBound);
  EXPECT_EQ(f.model.calls.size(), 4u) << "the hold bound still ends a hold whose release was lost";
}

// Two launches of the program race to the running one: a release that arrives before its press
// must not leave the press to start a capture nobody ends, and a late release must not end the
// next hold. Each launch stamps its key when it starts running, which load can delay by a few
// hundred milliseconds, so the stamps of one quick tap may cross.
TEST(ApplicationKeyRelay, APressOrReleaseOvertakenByItsCounterpartIsDropped) {
  KeyRelayFixture f;
  const auto ms = [](std::uint64_t n) { return 1000 * kMillisecond + n * kMillisecond; };
  EXPECT_TRUE(f.offer(Key::dictation, Phase::release, ms(20)));
  EXPECT_FALSE(f.offer(Key::dictation, Phase::press, ms(10)));
  // The next hold, in order.
  EXPECT_TRUE(f.offer(Key::dictation, Phase::press, ms(1000)));
  // An earlier hold's release, well before this press: not this hold's.
  EXPECT_FALSE(f.offer(Key::dictation, Phase::release, ms(400)));
  EXPECT_TRUE(f.offer(Key::dictation, Phase::release, ms(1040)));
  // Another key keeps its own order.
  EXPECT_TRUE(f.offer(Key::conductor, Phase::press, ms(5)));
  EXPECT_EQ(f.model.calls, (std::vector<std::string>{"releaseDictationKey", "pressDictationKey", "releaseDictationKey",
                                                     "pressConductorKey"}));
}

// A release and the next press whose launches started within one clock tick: their stamps may
// be out of order by the few nanoseconds the suspended time moved between their reads. The press
// starts the next hold; one stamped a tick or more before the release is still an older one.
TEST(ApplicationKeyRelay, APressWithinOneTickOfTheLastReleaseIsTheNextHold) {
  const std::uint64_t tick = ApplicationKeyRelay::stampResolution.count() * kMillisecond;
  const std::uint64_t release = 1000 * kMillisecond;
  const struct {
    const char* name;
    std::uint64_t press;
    bool applied;
  } cases[] = {
      {"a few nanoseconds before the release", release - 40, true},
      {"exactly one tick before", release - tick, true},
      {"past one tick before", release - tick - 1, false},
      {"with the release", release, true},
  };
  for (const auto& c : cases) {
    KeyRelayFixture f;
    EXPECT_TRUE(f.offer(Key::dictation, Phase::press, release - 300 * kMillisecond)) << c.name;
    EXPECT_TRUE(f.offer(Key::dictation, Phase::release, release)) << c.name;
    EXPECT_EQ(f.offer(Key::dictation, Phase::press, c.press), c.applied) << c.name;
  }
}

TEST(ApplicationKeyRelay, AQuickTapsCrossedStampsLeaveNoCaptureRunning) {
  const std::uint64_t skew = ApplicationKeyRelay::launchSkew.count() * kMillisecond;
  // The press started `gap` before its release, but its launch stamped it `delay` later.
  for (std::uint64_t gap : {std::uint64_t(0), 80 * kMillisecond}) {
    for (std::uint64_t delay : {std::uint64_t(0), 50 * kMillisecond, 300 * kMillisecond, skew - gap - 1}) {
      const std::uint64_t press = 1000 * kMillisecond + delay, release = 1000 * kMillisecond + gap;
      // The release arrives first: the press that follows is its own and is dropped.
      KeyRelayFixture first;
      EXPECT_TRUE(first.offer(Key::dictation, Phase::release, release));
      EXPECT_FALSE(first.offer(Key::dictation, Phase::press, press)) << gap << " " << delay;
      // The press arrives first: its release, stamped before it, still ends the capture.
      KeyRelayFixture second;
      EXPECT_TRUE(second.offer(Key::dictation, Phase::press, press));
      EXPECT_TRUE(second.offer(Key::dictation, Phase::release, release)) << gap << " " << delay;
      EXPECT_EQ(second.model.calls, (std::vector<std::string>{"pressDictationKey", "releaseDictationKey"}));
    }
  }
  // Tapped again at once: the release that came first dropped its own press and no other, so
  // the next tap's press, stamped within the skew of that release, starts its hold.
  for (std::uint64_t next : {20 * kMillisecond, 200 * kMillisecond, skew - 1}) {
    KeyRelayFixture again;
    const std::uint64_t release = 1000 * kMillisecond;
    EXPECT_TRUE(again.offer(Key::dictation, Phase::release, release));
    EXPECT_FALSE(again.offer(Key::dictation, Phase::press, release - 5 * kMillisecond));
    EXPECT_TRUE(again.offer(Key::dictation, Phase::press, release + next)) << next;
    EXPECT_TRUE(again.offer(Key::dictation, Phase::release, release + next + 30 * kMillisecond)) << next;
    EXPECT_EQ(again.model.calls, (std::vector<std::string>{"releaseDictationKey", "pressDictationKey",
                                                           "releaseDictationKey"}));
  }
  // A press well after a release that came with the key up is a new hold (its own press was
  // lost on the way).
  KeyRelayFixture f;
  EXPECT_TRUE(f.offer(Key::conductor, Phase::release, 1000 * kMillisecond));
  EXPECT_TRUE(f.offer(Key::conductor, Phase::press, 1000 * kMillisecond + skew));
  EXPECT_EQ(f.model.calls, (std::vector<std::string>{"releaseConductorKey", "pressConductorKey"}));
}

// A release that never comes (its launch failed or was dropped) must not leave the microphone
// on: the hold ends by itself at its bound.
TEST(ApplicationKeyRelay, AHoldWithoutItsReleaseEndsAtItsBound) {
  testing::LogRecorder log;
  KeyRelayFixture f;
  const std::uint64_t start = 1000 * kMillisecond;
  ASSERT_TRUE(f.offer(Key::dictation, Phase::press, start));
  f.executor.advance(ApplicationKeyRelay::holdBound - 1ms);
  EXPECT_EQ(f.model.calls, std::vector<std::string>{"pressDictationKey"});
  f.executor.advance(1ms);
  EXPECT_EQ(f.model.calls, (std::vector<std::string>{"pressDictationKey", "releaseDictationKey"}));
  bool logged = false;
  for (const auto& record : log.records())
    logged |= record.message == "event=key_hold_ended key=dictation reason=no_release bound_s=120";
  EXPECT_TRUE(logged);
  // The release that comes at last changes nothing more than a release of a key that is up.
  EXPECT_TRUE(f.offer(Key::dictation, Phase::release, start + 130'000 * kMillisecond));

  // A hold that is released in time is not ended again; each press starts its own bound.
  KeyRelayFixture g;
  ASSERT_TRUE(g.offer(Key::conductor, Phase::press, start));
  g.executor.advance(60s);
  ASSERT_TRUE(g.offer(Key::conductor, Phase::release, start + 60'000 * kMillisecond));
  ASSERT_TRUE(g.offer(Key::conductor, Phase::press, start + 100'000 * kMillisecond));
  g.executor.advance(ApplicationKeyRelay::holdBound - 1ms);
  EXPECT_EQ(g.model.calls, (std::vector<std::string>{"pressConductorKey", "releaseConductorKey", "pressConductorKey"}));
  g.executor.advance(60s);
  EXPECT_EQ(g.model.calls.back(), "releaseConductorKey");
  EXPECT_EQ(g.model.calls.size(), 4u);
  // Toggles and the undo key hold nothing.
  KeyRelayFixture h;
  ASSERT_TRUE(h.offer(Key::dictation, Phase::toggle, start));
  ASSERT_TRUE(h.offer(Key::undo, Phase::press, start));
  h.executor.advance(ApplicationKeyRelay::holdBound * 2);
  EXPECT_EQ(h.model.calls, (std::vector<std::string>{"toggleDictation", "undoLastInsertion"}));
}

// A held undo key undoes once: GNOME's binding repeats the key sender's press (or toggle) with
// no release, Plasma's portal repeats Activated and ends with one Deactivated. At GNOME's
// repeat (500 ms delay, 30 ms interval, arriving every ~70 ms), 1.5 s held.
TEST(ApplicationKeyRelay, AHeldUndoKeyUndoesOncePerPress) {
  ManualExecutor executor;
  std::uint64_t now = 1000 * kMillisecond;
  const auto run = [&](const std::vector<std::pair<Phase, std::uint64_t>>& keys) {
    SimulatedVoiceAppController model;
    ApplicationKeyRelay relay(executor, {}, [&] { return now; });
    for (const auto& [phase, at] : keys) {
      now = at;
      relay.perform({Key::undo, phase, at}, model);
    }
    return std::count(model.calls.begin(), model.calls.end(), "undoLastInsertion");
  };
  const auto held = [](Phase phase, std::uint64_t from, bool released) {
    std::vector<std::pair<Phase, std::uint64_t>> keys{{phase, from}};
    for (std::uint64_t at = from + 500 * kMillisecond; at < from + 1500 * kMillisecond; at += 70 * kMillisecond)
      keys.emplace_back(phase, at);
    if (released) keys.emplace_back(Phase::release, from + 1500 * kMillisecond);
    return keys;
  };
  const std::uint64_t t = 1000 * kMillisecond;
  EXPECT_EQ(run(held(Phase::press, t, true)), 1);    // Plasma's portal
  EXPECT_EQ(run(held(Phase::press, t, false)), 1);   // GNOME, `--undo press`
  EXPECT_EQ(run(held(Phase::toggle, t, false)), 1);  // GNOME, `--undo toggle`
  // Two holds, each its own press: after a release at once, without one once the repeats stopped.
  auto twice = held(Phase::press, t, true);
  for (auto key : held(Phase::press, t + 1600 * kMillisecond, true)) twice.push_back(key);
  EXPECT_EQ(run(twice), 2);
  auto gnomeTwice = held(Phase::toggle, t, false);
  for (auto key : held(Phase::toggle, t + 3000 * kMillisecond, false)) gnomeTwice.push_back(key);
  EXPECT_EQ(run(gnomeTwice), 2);
  // Taps with their releases each undo.
  EXPECT_EQ(run({{Phase::press, t}, {Phase::release, t + 80 * kMillisecond}, {Phase::press, t + 300 * kMillisecond},
                 {Phase::release, t + 380 * kMillisecond}}),
            2);
}

TEST(ApplicationCommandLine, KeyOptionsNameAKeyAndAPhase) {
  using Action = ApplicationCommandLine::Action;
  const struct {
    std::vector<std::string_view> arguments;
    Action action;
    std::optional<ApplicationKeyCommand> key;
  } cases[] = {
      {{"--dictation", "press"}, Action::sendKey, ApplicationKeyCommand{Key::dictation, Phase::press, 7}},
      {{"--dictation", "release"}, Action::sendKey, ApplicationKeyCommand{Key::dictation, Phase::release, 7}},
      {{"--conductor", "toggle"}, Action::sendKey, ApplicationKeyCommand{Key::conductor, Phase::toggle, 7}},
      {{"--undo"}, Action::sendKey, ApplicationKeyCommand{Key::undo, Phase::press, 7}},
      {{"--undo", "release"}, Action::sendKey, ApplicationKeyCommand{Key::undo, Phase::release, 7}},
      {{"--undo", "-platform", "xcb"}, Action::sendKey, ApplicationKeyCommand{Key::undo, Phase::press, 7}},
      {{"-platform", "xcb", "--conductor", "press"}, Action::sendKey,
       ApplicationKeyCommand{Key::conductor, Phase::press, 7}},
      {{"--dictation"}, Action::invalid, std::nullopt},
      {{"--dictation", "hold"}, Action::invalid, std::nullopt},
      {{"--undo", "twice"}, Action::invalid, std::nullopt},
      {{"--help", "--dictation", "press"}, Action::help, std::nullopt},
      {{"--", "--dictation", "press"}, Action::run, std::nullopt},
      {{"--dictations", "press"}, Action::run, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto line = ApplicationCommandLine::parse(c.arguments, 7);
    EXPECT_EQ(line.action, c.action) << c.arguments.front();
    EXPECT_EQ(line.key, c.key) << c.arguments.front();
    EXPECT_EQ(line.error.empty(), c.action != Action::invalid) << c.arguments.front();
  }
  EXPECT_EQ(ApplicationCommandLine::parse({"--dictation", "hold"}).error,
            "--dictation takes press, release or toggle, not \"hold\"");
  const auto usage = ApplicationCommandLine::usage("KivVoice");
  for (const char* part : {"--dictation press|release|toggle", "--conductor press|release|toggle", "--undo"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace kiv
