// The main window's key tiles, Settings' key rows and Getting Started's shortcut status say the
// same thing of a hold key. On Wayland the program's own registration binds nothing: a key reads
// ready only once the desktop's portal bound it to a key or a key came through the desktop's
// bindings, and otherwise says what the user has to do; each key on its own, and named as the
// desktop names it.
#include "KivVeskVoice/SessionState/DesktopKeyFacts.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingCheckSteps.h"
#include "KivVeskVoice/Onboarding/VoiceOnboardingIntroSteps.h"
#include "KivVeskVoice/Settings/VoiceGeneralSettingsModel.h"
#include "KivVeskVoice/Shell/VoiceHeroCardModel.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Delivery = VoiceKeyDelivery;

TEST(VoiceKeyReadinessWording, TilesSettingsAndGettingStartedAgree) {
  struct Case {
    Delivery delivery;
    bool registered;
    bool needsSpeechModel;
    const char* tileTitle;
    bool tileReady;
    const char* statusTitle;  // Settings and Getting Started, which do not show the speech model
    bool statusReady;
  };
  const Case cases[] = {
      {Delivery::ownRegistration, true, false, "Shortcut ready", true, "Shortcut ready", true},
      {Delivery::ownRegistration, false, false, "Shortcut unavailable", false, "Shortcut unavailable", false},
      {Delivery::ownRegistration, true, true, "No speech model installed", false, "Shortcut ready", true},
      {Delivery::desktopBindings, true, false, "Needs a desktop key binding", false, "Needs a desktop key binding", false},
      {Delivery::desktopBindings, true, true, "Needs a desktop key binding", false, "Needs a desktop key binding", false},
      {Delivery::desktopBindings, false, false, "Needs a desktop key binding", false, "Needs a desktop key binding", false},
      {Delivery::portalBound, true, false, "Shortcut ready (bound by the desktop)", true,
       "Shortcut ready (bound by the desktop)", true},
      {Delivery::portalBound, true, true, "No speech model installed", false, "Shortcut ready (bound by the desktop)", true},
      {Delivery::portalBound, false, false, "Shortcut unavailable", false, "Shortcut unavailable", false},
      // A key came through the desktop's own bindings: they work.
      {Delivery::bindingsDelivered, true, false, "Shortcut ready (bound by the desktop)", true,
       "Shortcut ready (bound by the desktop)", true},
      {Delivery::bindingsDelivered, true, true, "No speech model installed", false,
       "Shortcut ready (bound by the desktop)", true},
      // The portal registered the shortcut, and the desktop gave it no key.
      {Delivery::keyNotSet, true, false, "Key not set: System Settings \u2192 Shortcuts \u2192 KivVoice", false,
       "Key not set: System Settings \u2192 Shortcuts \u2192 KivVoice", false},
  };
  const VoiceLabelModel ready{"", "checkmark.circle.fill", VoiceColor::green};
  const VoiceLabelModel warning{"", "exclamationmark.triangle.fill", VoiceColor::orange};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delivery " << int(c.delivery) << " registered " << c.registered
                                    << " needs model " << c.needsSpeechModel);
    VoiceContentInputs content;
    content.isHotKeyRegistered = content.isConductorHotKeyRegistered = c.registered;
    content.dictationKey = content.conductorKey = {c.delivery, ""};
    content.needsSpeechModel = c.needsSpeechModel;
    const auto card = VoiceHeroCardModel::make(content);
    for (const auto* tile : {&card.dictationTile, &card.conductorTile}) {
      EXPECT_EQ(tile->readinessTitle, c.tileTitle);
      EXPECT_EQ(tile->isReady, c.tileReady);
    }

    auto expected = c.statusReady ? ready : warning;
    expected.text = c.statusTitle;
    VoiceGeneralSettingsModel::Inputs settings;
    settings.isHotKeyRegistered = settings.isConductorHotKeyRegistered = c.registered;
    settings.dictationKey = settings.conductorKey = {c.delivery, ""};
    const auto pane = VoiceGeneralSettingsModel::make(settings);
    EXPECT_EQ(pane.dictationStatus, expected);
    EXPECT_EQ(pane.conductorStatus, expected);

    VoiceOnboardingInputs onboarding;
    onboarding.isHotKeyRegistered = c.registered;
    onboarding.dictationKey = {c.delivery, ""};
    onboarding.needsSpeechModel = c.needsSpeechModel;
    EXPECT_EQ(VoiceOnboardingShortcutStep::make(onboarding).status, expected);
  }
}

// Getting Started on Wayland: the steps that say to hold the key say first to bind it until a key
// came through a binding, and the Input Monitoring row, allowed there, does not claim to watch keys.
TEST(VoiceKeyReadinessWording, GettingStartedOnWaylandSaysTheBindingComesFirst) {
  VoiceOnboardingInputs unbound;
  unbound.dictationKey = {Delivery::desktopBindings, ""};
  const std::string first = waylandBindingFirst(unbound);
  ASSERT_FALSE(first.empty());
  const auto A = VoicePermissionState::authorized;
  for (Delivery delivery :
       {Delivery::ownRegistration, Delivery::desktopBindings, Delivery::portalBound, Delivery::bindingsDelivered}) {
    SCOPED_TRACE(int(delivery));
    VoiceOnboardingInputs in;
    in.permissions = {A, A, A, A};
    in.pushToTalkShortcutDisplayName = "Right Ctrl";
    in.dictationKey = {delivery, ""};
    const bool bindFirst = delivery == Delivery::desktopBindings;
    const auto welcome = VoiceOnboardingWelcomeStep::make(in);
    EXPECT_EQ(welcome.introduction.find(first) != std::string::npos, bindFirst) << welcome.introduction;
    const auto trial = VoiceOnboardingTrialStep::make(in, "", false);
    EXPECT_EQ(trial.instruction, "Click this field, hold Right Ctrl, say a short sentence, then release." +
                                     (bindFirst ? first : std::string()));
    const auto rows = VoiceOnboardingPermissionRow::rows(in.readiness());
    const bool wayland = delivery != Delivery::ownRegistration;
    EXPECT_EQ(rows[3].detail.find("On Wayland KivVoice watches no keys") != std::string::npos, wayland);
    EXPECT_EQ(rows[3].detail.find("work while another app is active") != std::string::npos, !wayland);
  }
}

// On GNOME the desktop has no portal for the keys: Getting Started and Settings name the custom
// shortcut to add, with the launcher's absolute path, for as long as the desktop delivers the keys.
TEST(VoiceKeyReadinessWording, TheGnomeShortcutToAddIsNamedWithTheLaunchersPath) {
  const std::string hint = gnomeCustomShortcutHint("/home/u/.local/bin/kivvoice");
  EXPECT_NE(hint.find("\u201C/home/u/.local/bin/kivvoice --dictation toggle\u201D"), std::string::npos) << hint;
  EXPECT_NE(hint.find("Custom Shortcuts"), std::string::npos) << hint;
  EXPECT_NE(hint.find("Super+D"), std::string::npos) << hint;
  for (Delivery delivery :
       {Delivery::ownRegistration, Delivery::desktopBindings, Delivery::portalBound, Delivery::bindingsDelivered}) {
    SCOPED_TRACE(int(delivery));
    VoiceOnboardingInputs in;
    in.dictationKey = {delivery, ""};
    in.desktopShortcutHint = hint;
    const bool named = delivery == Delivery::desktopBindings;
    EXPECT_EQ(VoiceOnboardingWelcomeStep::make(in).introduction.find(hint) != std::string::npos, named);
    EXPECT_EQ(VoiceOnboardingShortcutStep::make(in).introduction.find(hint) != std::string::npos, named);
    EXPECT_EQ(VoiceOnboardingTrialStep::make(in, "", false).instruction.find(hint) != std::string::npos, named);

    VoiceGeneralSettingsModel::Inputs settings;
    settings.dictationKey = {delivery, ""};
    settings.desktopShortcutHint = hint;
    // Settings keeps it in view while the desktop's bindings bring the keys, working or not.
    const bool wayland = delivery != Delivery::ownRegistration;
    EXPECT_EQ(VoiceGeneralSettingsModel::make(settings).desktopShortcutNote,
              wayland ? std::optional<std::string>(hint) : std::nullopt);
  }
  // Where no binding is known (another desktop), nothing is added.
  VoiceGeneralSettingsModel::Inputs settings;
  settings.dictationKey = {Delivery::desktopBindings, ""};
  EXPECT_EQ(VoiceGeneralSettingsModel::make(settings).desktopShortcutNote, std::nullopt);
}

// Each key says what the desktop did with it, and the words name the key the desktop bound: on
// Plasma the portal's key (or where to set one), on GNOME the custom shortcut's key, which is
// ready only once a key of its own came. Getting Started keeps the instruction to add a binding
// until the dictation binding exists.
TEST(VoiceKeyReadinessWording, EachKeyIsNamedAndReadyAsTheDesktopBoundIt) {
  struct Case {
    const char* name;
    DesktopKeyFacts dictation, conductor;
    const char* dictationName;
    const char* conductorName;
    bool dictationReady, conductorReady;
    const char* dictationStatus;
    bool bindFirst;      // Getting Started's instruction to add a binding
    bool keyNotSetHint;  // and where to set the dictation's key
    bool settingsNotSetNote;  // Settings' note of where to set a key, for either
  };
  const char* needs = "Needs a desktop key binding";
  const char* bound = "Shortcut ready (bound by the desktop)";
  const char* notSet = "Key not set: System Settings \u2192 Shortcuts \u2192 KivVoice";
  const char* check = "Bound in the desktop's settings; press it once to check";
  const Case cases[] = {
      {"plasma, both bound", {.portalTrigger = "Ctrl+Alt+Space"}, {.portalTrigger = "Ctrl+Alt+Shift+Space"},
       "Ctrl+Alt+Space", "Ctrl+Alt+Shift+Space", true, true, bound, false, false, false},
      {"plasma, described as a sentence", {.portalTrigger = "Press Meta+F9"}, {.portalTrigger = "Press Meta+F10"},
       "Meta+F9", "Meta+F10", true, true, bound, false, false, false},
      {"plasma, no key for either", {.portalTrigger = ""}, {.portalTrigger = ""}, "your dictation shortcut",
       "your Conductor shortcut", false, false, notSet, false, true, true},
      {"plasma, a key set since and used", {.portalTrigger = "", .delivered = true}, {.portalTrigger = ""},
       "your dictation shortcut", "your Conductor shortcut", true, false, bound, false, false, true},
      // Plasma's portal names the key it asked for, though its shortcut service gave that key to
      // another action: the service's record is the key.
      {"plasma, the asked-for key held by another action",
       {.portalTrigger = "Ctrl+Alt+Space", .desktopRecord = ""},
       {.portalTrigger = "Ctrl+Alt+Shift+Space", .desktopRecord = "Ctrl+Alt+Shift+Space"}, "your dictation shortcut",
       "Ctrl+Alt+Shift+Space", false, true, notSet, false, true, true},
      {"plasma, the record holds another key", {.portalTrigger = "Ctrl+Alt+Space", .desktopRecord = "Meta+D"},
       {.portalTrigger = "Ctrl+Alt+Shift+Space"}, "Meta+D", "Ctrl+Alt+Shift+Space", true, true, bound, false, false,
       false},
      {"portal still binding", {}, {}, "your dictation shortcut", "your Conductor shortcut", false, false, needs, true,
       false, false},
      {"gnome, only dictation bound", {.desktopBinding = "Super+D"}, {}, "Super+D", "your Conductor shortcut", false,
       false, check, false, false, false},
      {"gnome, dictation used", {.desktopBinding = "Super+D", .delivered = true}, {}, "Super+D",
       "your Conductor shortcut", true, false, bound, false, false, false},
      {"sway, a key came", {.delivered = true}, {}, "your dictation shortcut", "your Conductor shortcut", true, false,
       bound, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VoiceDesktopKey dictation = desktopKeyFor(c.dictation);
    const VoiceDesktopKey conductor = desktopKeyFor(c.conductor);
    const std::string dictationName = shortcutDisplayName(dictation, "Right Ctrl", false);
    const std::string conductorName = shortcutDisplayName(conductor, "Menu", true);
    EXPECT_EQ(dictationName, c.dictationName);
    EXPECT_EQ(conductorName, c.conductorName);

    VoiceContentInputs content;
    content.isHotKeyRegistered = content.isConductorHotKeyRegistered = true;
    content.dictationKey = dictation;
    content.conductorKey = conductor;
    content.pushToTalkShortcutDisplayName = dictationName;
    content.conductorShortcutDisplayName = conductorName;
    const auto card = VoiceHeroCardModel::make(content);
    EXPECT_EQ(card.dictationTile.isReady, c.dictationReady);
    EXPECT_EQ(card.conductorTile.isReady, c.conductorReady);
    EXPECT_EQ(card.dictationTile.readinessTitle, c.dictationStatus);
    EXPECT_EQ(card.dictationTile.shortcut, c.dictationName);
    EXPECT_EQ(card.conductorTile.shortcut, c.conductorName);

    VoiceOnboardingInputs in;
    in.dictationKey = dictation;
    in.pushToTalkShortcutDisplayName = dictationName;
    in.conductorShortcutDisplayName = conductorName;
    in.desktopShortcutHint = "HINT";
    const auto trial = VoiceOnboardingTrialStep::make(in, "", false);
    EXPECT_NE(trial.instruction.find("hold " + dictationName + ","), std::string::npos) << trial.instruction;
    EXPECT_EQ(trial.instruction.find("HINT") != std::string::npos, c.bindFirst) << trial.instruction;
    EXPECT_EQ(trial.instruction.find("System Settings") != std::string::npos, c.keyNotSetHint) << trial.instruction;
    EXPECT_NE(VoiceOnboardingWelcomeStep::make(in).introduction.find("hold " + dictationName + " and speak"),
              std::string::npos);
    const auto shortcutStep = VoiceOnboardingShortcutStep::make(in);
    EXPECT_EQ(shortcutStep.dictationCard.shortcut, c.dictationName);
    EXPECT_EQ(shortcutStep.conductorCard.shortcut, c.conductorName);
    // Every permission granted: the permissions step's line is ready only where the dictation
    // has a key, and otherwise leads back to the shortcut step, which says where to set one.
    in.permissions = {VoicePermissionState::authorized, VoicePermissionState::authorized,
                      VoicePermissionState::authorized, VoicePermissionState::authorized};
    const bool keyNotSet = std::string(c.dictationStatus) == notSet;
    EXPECT_EQ(VoiceOnboardingReadiness::isReady(in.readiness()), !keyNotSet);
    EXPECT_EQ(VoiceOnboardingReadiness::recovery(in.readiness()) == VoiceOnboardingRecovery::reviewShortcut,
              keyNotSet);

    VoiceGeneralSettingsModel::Inputs settings;
    settings.isHotKeyRegistered = settings.isConductorHotKeyRegistered = true;
    settings.dictationKey = dictation;
    settings.conductorKey = conductor;
    const auto pane = VoiceGeneralSettingsModel::make(settings);
    EXPECT_EQ(pane.conductorStatus.systemImage == "checkmark.circle.fill", c.conductorReady);
    // No word of the key that stands in for fn: the desktop's key is the Conductor's here.
    EXPECT_EQ(pane.conductorKeyNote, "");
    EXPECT_EQ(pane.desktopShortcutNote.value_or("").find("System Settings") != std::string::npos,
              c.settingsNotSetNote);
  }
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Where the desktop binds the dictation key, a key recorded in the program would change only its
// own grab, which nothing delivers: Settings and Getting Started show no recorder then, name the
// desktop's key and say where that desktop changes it.
TEST(VoiceKeyReadinessWording, WhereTheDesktopBindsTheKeysNoRecorderShowsAndThePlaceIsNamed) {
  using Place = VoiceKeyBindingPlace;
  struct Case {
    const char* name;
    VoiceDesktopKey dictation, conductor;
    Place place;
    bool recorder;
    const char* placeWords;  // what the note must hold; none where no note shows
  };
  const Case cases[] = {
      {"x11", {}, {}, Place::desktopSettings, true, nullptr},
      {"plasma", {Delivery::portalBound, "Ctrl+Alt+Space"}, {Delivery::portalBound, "Ctrl+Alt+Shift+Space"},
       Place::plasmaShortcuts, false, "System Settings \u2192 Shortcuts \u2192 KivVoice"},
      {"plasma, a key left unset", {Delivery::keyNotSet, ""}, {Delivery::portalBound, "Ctrl+Alt+Shift+Space"},
       Place::plasmaShortcuts, false, "System Settings \u2192 Shortcuts \u2192 KivVoice"},
      {"gnome", {Delivery::desktopBindings, "Super+D"}, {Delivery::desktopBindings, ""}, Place::gnomeCustomShortcuts,
       false, "Custom Shortcuts"},
      {"sway", {Delivery::bindingsDelivered, ""}, {Delivery::desktopBindings, ""}, Place::swayConfiguration, false,
       "bindsym lines in ~/.config/sway/config"},
      {"another desktop", {Delivery::desktopBindings, ""}, {Delivery::desktopBindings, ""}, Place::desktopSettings,
       false, "its keyboard settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceGeneralSettingsModel::Inputs settings;
    settings.dictationKey = c.dictation;
    settings.conductorKey = c.conductor;
    settings.keyBindingPlace = c.place;
    settings.pushToTalkShortcutDisplayName = shortcutDisplayName(c.dictation, "Right Ctrl", false);
    const auto m = VoiceGeneralSettingsModel::make(settings);
    EXPECT_EQ(m.recorderIsShown, c.recorder);
    // Input Monitoring is claimed only where the program watches the keys itself.
    EXPECT_EQ(m.inputMonitoringStatus.text.find("Input Monitoring") != std::string::npos, c.recorder)
        << m.inputMonitoringStatus.text;
    EXPECT_EQ(m.dictationDisplayName, c.recorder ? "Right Ctrl"
                                                 : (c.dictation.keyName.empty() ? "your dictation shortcut"
                                                                                : c.dictation.keyName));
    ASSERT_EQ(m.desktopKeysNote.has_value(), c.placeWords != nullptr);
    if (c.placeWords) {
      EXPECT_NE(m.desktopKeysNote->find(c.placeWords), std::string::npos) << *m.desktopKeysNote;
    }

    VoiceOnboardingInputs onboarding;
    onboarding.dictationKey = c.dictation;
    onboarding.keyBindingPlace = c.place;
    const auto step = VoiceOnboardingShortcutStep::make(onboarding);
    EXPECT_EQ(step.recorderIsShown, c.recorder);
    EXPECT_EQ(step.desktopKeysNote, m.desktopKeysNote.value_or(""));
  }
}

}  // namespace
}  // namespace kiv
