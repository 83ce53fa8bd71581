#include "KivVeskVoice/KivVeskVoiceApp/SimulatedVoiceAppController.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceCommandMenu.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using S = VoiceSessionState;
using M = VoiceInteractionMode;

struct Row {
  const char* name;
  VoiceCommandInputs in;
  const char* dictationTitle;
  bool dictationEnabled;
  const char* conductorTitle;
  bool conductorEnabled;
  bool cancelEnabled;
};

VoiceCommandInputs inputs(S state, M mode = M::dictation) {
  VoiceCommandInputs in;
  in.sessionState = std::move(state);
  in.interactionMode = mode;
  in.isBusy = in.sessionState.is(S::Case::listening) || in.sessionState.is(S::Case::processing);
  return in;
}

template <class F>
VoiceCommandInputs with(VoiceCommandInputs in, F change) {
  change(in);
  return in;
}

TEST(VoiceCommandMenu, TitlesAndEnabledStatePerSessionState) {
  const Row rows[] = {
      {"idle", inputs(S::Idle{}), "Start Dictation", true, "Start Action", true, false},
      {"idle, on-device off", with(inputs(S::Idle{}), [](auto& i) { i.onDeviceOnly = false; }), "Start Dictation",
       true, "Start Action", false, false},
      {"listening for dictation", inputs(S::Listening{}), "Stop Dictation", true, "Start Action", false, true},
      {"listening for a command", inputs(S::Listening{}, M::conductor), "Start Dictation", false, "Stop Action", true,
       true},
      {"listening for a command, on-device off",
       with(inputs(S::Listening{}, M::conductor), [](auto& i) { i.onDeviceOnly = false; }), "Start Dictation", false,
       "Stop Action", false, true},
      {"processing", inputs(S::Processing{}), "Start Dictation", false, "Start Action", false, true},
      {"processing while executing",
       with(inputs(S::Processing{}),
            [](auto& i) {
              i.conductorIsExecuting = true;
            }),
       "Start Dictation", false, "Start Action", false, false},
      {"processing while a confirmation is in flight",
       with(inputs(S::Processing{}), [](auto& i) { i.isConductorConfirmationInFlight = true; }), "Start Dictation",
       false, "Start Action", false, false},
      {"ready, result waits", with(inputs(S::Ready{}), [](auto& i) { i.resultNeedsInsertion = true; }),
       "Insert Result", true, "Start Action", true, false},
      {"ready", inputs(S::Ready{}), "Start Dictation", true, "Start Action", true, false},
      {"inserted", inputs(S::Inserted{}), "Start Dictation", true, "Start Action", true, false},
      {"submitted unconfirmed", inputs(S::SubmittedUnconfirmed{}), "Start Dictation", true, "Start Action", true,
       false},
      {"failed", inputs(S::failed("No microphone")), "Start Dictation", true, "Start Action", true, false},
      {"failed, result waits", with(inputs(S::failed("x")), [](auto& i) { i.resultNeedsInsertion = true; }),
       "Insert Result", true, "Start Action", true, false},
      {"plan pending, idle", with(inputs(S::Idle{}), [](auto& i) { i.conductorHasPendingPlan = true; }),
       "Start Dictation", false, "Start Action", false, false},
      {"plan pending, ready result",
       with(inputs(S::Ready{}),
            [](auto& i) {
              i.conductorHasPendingPlan = true;
              i.resultNeedsInsertion = true;
            }),
       "Insert Result", false, "Start Action", false, false},
      {"plan pending while listening for dictation",
       with(inputs(S::Listening{}), [](auto& i) { i.conductorHasPendingPlan = true; }), "Stop Dictation", false,
       "Start Action", false, true},
      {"executing, idle",
       with(inputs(S::Idle{}),
            [](auto& i) {
              i.conductorIsExecuting = true;
              i.isBusy = true;
            }),
       "Start Dictation", false, "Start Action", false, false},
      {"confirmation in flight",
       with(inputs(S::Idle{}),
            [](auto& i) {
              i.isConductorConfirmationInFlight = true;
              i.isBusy = true;
            }),
       "Start Dictation", false, "Start Action", false, false},
      {"planning (busy, nothing pending)", with(inputs(S::Idle{}), [](auto& i) { i.isBusy = true; }),
       "Start Dictation", true, "Start Action", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    namespace R = VoiceCommandRules;
    EXPECT_EQ(R::dictationCommandTitle(row.in), row.dictationTitle);
    EXPECT_EQ(!R::dictationCommandIsDisabled(row.in), row.dictationEnabled);
    EXPECT_EQ(R::conductorCommandTitle(row.in), row.conductorTitle);
    EXPECT_EQ(!R::conductorCommandIsDisabled(row.in), row.conductorEnabled);
    EXPECT_EQ(!R::cancelCommandIsDisabled(row.in), row.cancelEnabled);

    // The Voice menu carries the same values, with Cancel on Escape after a separator.
    auto menus = AppMenus::build(row.in);
    ASSERT_EQ(menus.size(), 2u);
    const auto& voice = menus[1];
    EXPECT_EQ(voice.title, "Voice");
    ASSERT_EQ(voice.items.size(), 4u);
    EXPECT_EQ(voice.items[0], (AppMenuItem{AppCommand::dictation, row.dictationTitle, row.dictationEnabled, ""}));
    EXPECT_EQ(voice.items[1], (AppMenuItem{AppCommand::conductor, row.conductorTitle, row.conductorEnabled, ""}));
    EXPECT_FALSE(voice.items[2].command);
    EXPECT_EQ(voice.items[3], (AppMenuItem{AppCommand::cancel, "Cancel", row.cancelEnabled, "Esc"}));
  }
}

TEST(VoiceCommandMenu, FileMenu) {
  auto file = AppMenus::build(inputs(S::Idle{}))[0];
  EXPECT_EQ(file.title, "File");
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : file.items) {
    if (item.command) items.emplace_back(item.title, item.shortcut);
    EXPECT_TRUE(item.enabled);
  }
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"New KivVoice Window", "Ctrl+N"},
                                                                     {"KivVoice Panel", ""},
                                                                     {"Settings…", ""},
                                                                     {"Quit KivVoice", "Ctrl+Q"}}));
  // With a tray icon the panel opens from the icon only.
  for (const auto& item : AppMenus::build(inputs(S::Idle{}), true)[0].items) {
    EXPECT_NE(item.command, AppCommand::openMenuBarPanel);
  }
}

TEST(VoiceCommandMenu, InputsAreReadFromTheController) {
  SimulatedVoiceAppController model;
  model.state = S::Listening{};
  model.mode = M::conductor;
  model.needsInsertion = true;
  model.busy = true;
  model.confirmationInFlight = true;
  model.onDevice = false;
  model.pendingPlan = true;
  model.executing = true;
  auto in = VoiceCommandInputs::of(model);
  EXPECT_EQ(in.sessionState, S(S::Listening{}));
  EXPECT_EQ(in.interactionMode, M::conductor);
  EXPECT_TRUE(in.resultNeedsInsertion && in.isBusy && in.isConductorConfirmationInFlight && in.conductorHasPendingPlan &&
              in.conductorIsExecuting);
  EXPECT_FALSE(in.onDeviceOnly);
}

TEST(VoiceCommandMenu, CommandsReadTheControllerAtTheClick) {
  SimulatedVoiceAppController model;
  EXPECT_TRUE(AppMenus::performVoiceCommand(AppCommand::dictation, model));
  model.needsInsertion = true;
  EXPECT_TRUE(AppMenus::performVoiceCommand(AppCommand::dictation, model));
  EXPECT_TRUE(AppMenus::performVoiceCommand(AppCommand::conductor, model));
  EXPECT_TRUE(AppMenus::performVoiceCommand(AppCommand::cancel, model));
  EXPECT_FALSE(AppMenus::performVoiceCommand(AppCommand::quit, model));
  EXPECT_EQ(model.calls,
            (std::vector<std::string>{"toggleDictation", "insertReadyText", "toggleConductor", "cancelDictation"}));
}

}  // namespace
}  // namespace kiv
