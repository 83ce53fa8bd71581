#include "KivVeskVoice/KivVeskVoiceApp/ApplicationCommandLine.h"
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"
#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Key = ApplicationKeyCommand::Key;
using Phase = ApplicationKeyCommand::Phase;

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
    SimulatedVoiceAppController model;
    ApplicationKeyRelay relay;
    EXPECT_TRUE(relay.perform({c.key, c.phase, 5}, model));
    EXPECT_EQ(model.calls, c.calls) << ApplicationKeyCommand::name(c.key) << " " << ApplicationKeyCommand::name(c.phase);
  }
}

// Two launches of the program race to the running one: a release that arrives before its press
// must not leave the press to start a capture nobody ends, and a late release must not end the
// next hold.
TEST(ApplicationKeyRelay, APressOrReleaseOvertakenByItsCounterpartIsDropped) {
  SimulatedVoiceAppController model;
  ApplicationKeyRelay relay;
  EXPECT_TRUE(relay.perform({Key::dictation, Phase::release, 20}, model));
  EXPECT_FALSE(relay.perform({Key::dictation, Phase::press, 10}, model));
  // The next hold, in order.
  EXPECT_TRUE(relay.perform({Key::dictation, Phase::press, 30}, model));
  EXPECT_FALSE(relay.perform({Key::dictation, Phase::release, 25}, model));
  EXPECT_TRUE(relay.perform({Key::dictation, Phase::release, 40}, model));
  // Another key keeps its own order.
  EXPECT_TRUE(relay.perform({Key::conductor, Phase::press, 5}, model));
  EXPECT_EQ(model.calls, (std::vector<std::string>{"releaseDictationKey", "pressDictationKey", "releaseDictationKey",
                                                   "pressConductorKey"}));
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
