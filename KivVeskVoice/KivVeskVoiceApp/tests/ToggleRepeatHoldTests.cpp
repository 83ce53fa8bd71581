#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/KivVeskVoiceApp/ToggleRepeatHold.h"

#include "common/ManualExecutor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

struct RepeatToggle {
  std::uint64_t arrived;  // ms
  // When its launch stamped it; 20 ms before it arrived unless given.
  std::uint64_t issued = 0;
};

// Runs `toggles` on a virtual clock that also wakes at every deadline the rule names, as the
// program's timer does, and writes what happened: "tap@t" for a toggle that acted, "released@t"
// for a held key taken as released.
std::vector<std::string> runRepeatToggles(const std::vector<RepeatToggle>& toggles,
                                          ToggleRepeatHold::Timing timing = {}) {
  ToggleRepeatHold rule(timing);
  std::vector<std::string> acts;
  auto wakeUntil = [&](std::uint64_t now) {
    while (auto deadline = rule.nextDeadline()) {
      if (*deadline > now) break;
      for (auto mode : rule.expire(*deadline)) {
        EXPECT_EQ(mode, VoiceInteractionMode::dictation);
        acts.push_back("released@" + std::to_string(*deadline / kMs));
      }
    }
  };
  for (const auto& toggle : toggles) {
    const std::uint64_t arrived = (1000 + toggle.arrived) * kMs;
    const std::uint64_t issued = toggle.issued ? (1000 + toggle.issued) * kMs : arrived - 20 * kMs;
    wakeUntil(arrived);
    if (rule.onToggle(VoiceInteractionMode::dictation, issued, arrived) == ToggleRepeatHold::Verdict::toggle)
      acts.push_back("tap@" + std::to_string(toggle.arrived));
  }
  wakeUntil(UINT64_MAX);
  for (auto& act : acts) {
    // Back to the case's own times.
    if (act.starts_with("released@")) act = "released@" + std::to_string(std::stoull(act.substr(9)) - 1000);
  }
  return acts;
}

std::vector<RepeatToggle> heldFor(std::uint64_t from, std::uint64_t to, std::uint64_t every = 70) {
  std::vector<RepeatToggle> toggles{{from}};
  for (std::uint64_t at = from + 500; at <= to; at += every) toggles.push_back({at});
  return toggles;
}

template <typename... Parts>
std::vector<RepeatToggle> joined(Parts... parts) {
  std::vector<RepeatToggle> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

// GNOME's defaults: repeats after 500 ms, then every 30 ms; a repeat later than 460 ms after the
// last one (or the first later than 2 s) means the key is up.
TEST(ToggleRepeatHold, RepeatsOfAToggleAreAHeldKeyThatEndsWhenTheyStop) {
  const struct {
    const char* name;
    std::vector<RepeatToggle> toggles;
    std::vector<std::string> acts;
  } cases[] = {
      {"a single tap starts, and nothing ends it", {{0}}, {"tap@0"}},
      {"held 2 s, repeats every 70 ms: one start, released 460 ms after the last repeat",
       heldFor(0, 2000), {"tap@0", "released@2430"}},
      {"repeats that stop after 140 ms", heldFor(0, 640), {"tap@0", "released@1100"}},
      {"repeats 450 ms apart (a loaded machine) still hold",
       joined(heldFor(0, 500), std::vector<RepeatToggle>{{950}, {1400}}), {"tap@0", "released@1860"}},
      {"a second tap during a tap's tail is a short hold: it ends the session", {{0}, {200}},
       {"tap@0", "released@660"}},
      {"a second tap during a hold's tail holds on until it too stops",
       joined(heldFor(0, 640), std::vector<RepeatToggle>{{900}}), {"tap@0", "released@1360"}},
      {"a tap well after the hold ended starts anew", joined(heldFor(0, 570), std::vector<RepeatToggle>{{3100}}),
       {"tap@0", "released@1030", "tap@3100"}},
      {"late repeats after the release do nothing: delivered soon, or stamped before it",
       joined(heldFor(0, 570), std::vector<RepeatToggle>{{1100}, {2900}, {3100, 1000}}), {"tap@0", "released@1030"}},
      {"a first repeat later than the delay allows is a new tap", {{0}, {2100}}, {"tap@0", "tap@2100"}},
      {"two holds in a row", joined(heldFor(0, 640), heldFor(3500, 4200)),
       {"tap@0", "released@1100", "tap@3500", "released@4600"}},
      // A loaded machine delivers the desktop's launches late, by seconds, after the text of
      // the hold has long arrived: the stamp says when the desktop started each one.
      {"a repeat started during the hold does nothing however late it comes",
       joined(heldFor(0, 570), std::vector<RepeatToggle>{{6000, 1020}, {60'000, 1029}}), {"tap@0", "released@1030"}},
      {"nor one started just after the release, within the late repeats' window",
       joined(heldFor(0, 570), std::vector<RepeatToggle>{{9000, 3030}}), {"tap@0", "released@1030"}},
      {"a tap started after that window starts anew, however late it comes",
       joined(heldFor(0, 570), std::vector<RepeatToggle>{{9000, 3031}}), {"tap@0", "released@1030", "tap@9000"}},
      {"a first repeat that comes after the tap's wait, started within it, holds the key after all",
       {{0}, {2500, 500}, {2530, 530}, {2560, 560}}, {"tap@0", "released@3020"}},
  };
  for (const auto& c : cases) EXPECT_EQ(runRepeatToggles(c.toggles), c.acts) << c.name;
}

TEST(ToggleRepeatHold, TheBoundsFollowTheDesktopsRepeat) {
  const ToggleRepeatHold::Timing gnome;
  EXPECT_EQ(gnome.heldGap(), 460 * kMs);
  EXPECT_EQ(gnome.firstRepeatBy(), 2000 * kMs);
  // A slower repeat waits longer for its first repeat: what is a second tap at GNOME's defaults
  // is still the held key.
  const ToggleRepeatHold::Timing slow{std::chrono::milliseconds(1000), std::chrono::milliseconds(100)};
  EXPECT_EQ(slow.heldGap(), 600 * kMs);
  EXPECT_EQ(runRepeatToggles({{0}, {2500}, {2600}}, slow), (std::vector<std::string>{"tap@0", "released@3200"}));
  EXPECT_EQ(runRepeatToggles({{0}, {2500}, {2600}}), (std::vector<std::string>{"tap@0", "tap@2500", "released@3060"}));
  // Each mode holds on its own.
  ToggleRepeatHold rule;
  EXPECT_EQ(rule.onToggle(VoiceInteractionMode::dictation, 0, 1 * kMs), ToggleRepeatHold::Verdict::toggle);
  EXPECT_EQ(rule.onToggle(VoiceInteractionMode::conductor, 0, 2 * kMs), ToggleRepeatHold::Verdict::toggle);
  EXPECT_EQ(rule.onToggle(VoiceInteractionMode::conductor, 0, 600 * kMs), ToggleRepeatHold::Verdict::repeat);
  EXPECT_EQ(rule.expire(1061 * kMs), std::vector<VoiceInteractionMode>{VoiceInteractionMode::conductor});
}

// The relay ends the capture a held toggle started, and only that one.
TEST(ToggleRepeatHold, TheRelayEndsTheCaptureOfAHeldToggleOnly) {
  using Key = ApplicationKeyCommand::Key;
  using Phase = ApplicationKeyCommand::Phase;
  for (const bool stillListening : {true, false}) {
    std::uint64_t clock = 1;
    ManualExecutor executor;
    ApplicationKeyRelay relay(executor, {}, [&clock] { return clock; });
    SimulatedVoiceAppController model;
    relay.perform({Key::dictation, Phase::toggle, 1}, model);
    model.state = VoiceSessionState::Listening{};
    for (clock = 500 * kMs; clock <= 1000 * kMs; clock += 70 * kMs)
      EXPECT_TRUE(relay.perform({Key::dictation, Phase::toggle, clock}, model));
    if (!stillListening) model.state = VoiceSessionState::Idle{};
    ASSERT_TRUE(relay.nextHoldDeadline());
    clock = *relay.nextHoldDeadline() - 1;
    relay.endReleasedHolds(model);
    EXPECT_EQ(model.calls, std::vector<std::string>{"toggleDictation"});
    clock += 1;
    relay.endReleasedHolds(model);
    EXPECT_EQ(model.calls.size(), stillListening ? 2u : 1u);
    EXPECT_FALSE(relay.nextHoldDeadline());
  }
}

}  // namespace
}  // namespace kiv
