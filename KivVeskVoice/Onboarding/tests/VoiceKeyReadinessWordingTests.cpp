// The main window's key tiles, Settings' key rows and Getting Started's shortcut status say the
// same thing of a hold key. On Wayland the program's own registration binds nothing: a key reads
// ready only once the desktop's portal bound it or a key came through the desktop's bindings, and
// otherwise says what the user has to do.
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
  };
  const VoiceLabelModel ready{"", "checkmark.circle.fill", VoiceColor::green};
  const VoiceLabelModel warning{"", "exclamationmark.triangle.fill", VoiceColor::orange};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delivery " << int(c.delivery) << " registered " << c.registered
                                    << " needs model " << c.needsSpeechModel);
    VoiceContentInputs content;
    content.isHotKeyRegistered = content.isConductorHotKeyRegistered = c.registered;
    content.keyDelivery = c.delivery;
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
    settings.keyDelivery = c.delivery;
    const auto pane = VoiceGeneralSettingsModel::make(settings);
    EXPECT_EQ(pane.dictationStatus, expected);
    EXPECT_EQ(pane.conductorStatus, expected);

    VoiceOnboardingInputs onboarding;
    onboarding.isHotKeyRegistered = c.registered;
    onboarding.keyDelivery = c.delivery;
    onboarding.needsSpeechModel = c.needsSpeechModel;
    EXPECT_EQ(VoiceOnboardingShortcutStep::make(onboarding).status, expected);
  }
}

// Getting Started on Wayland: the steps that say to hold the key say first to bind it until a key
// came through a binding, and the Input Monitoring row, allowed there, does not claim to watch keys.
TEST(VoiceKeyReadinessWording, GettingStartedOnWaylandSaysTheBindingComesFirst) {
  const std::string first = waylandBindingFirst(VoiceOnboardingInputs{});
  const auto A = VoicePermissionState::authorized;
  for (Delivery delivery :
       {Delivery::ownRegistration, Delivery::desktopBindings, Delivery::portalBound, Delivery::bindingsDelivered}) {
    SCOPED_TRACE(int(delivery));
    VoiceOnboardingInputs in;
    in.permissions = {A, A, A, A};
    in.pushToTalkShortcutDisplayName = "Right Ctrl";
    in.keyDelivery = delivery;
    const bool bindFirst = delivery == Delivery::desktopBindings;
    const auto welcome = VoiceOnboardingWelcomeStep::make(in);
    EXPECT_EQ(welcome.introduction.find(first) != std::string::npos, bindFirst) << welcome.introduction;
    const auto trial = VoiceOnboardingTrialStep::make(in, "", false);
    EXPECT_EQ(trial.instruction, "Click this field, hold Right Ctrl, say a short sentence, then release." +
                                     (bindFirst ? " " + first : std::string()));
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
    in.keyDelivery = delivery;
    in.desktopShortcutHint = hint;
    const bool named = delivery == Delivery::desktopBindings;
    EXPECT_EQ(VoiceOnboardingWelcomeStep::make(in).introduction.find(hint) != std::string::npos, named);
    EXPECT_EQ(VoiceOnboardingShortcutStep::make(in).introduction.find(hint) != std::string::npos, named);
    EXPECT_EQ(VoiceOnboardingTrialStep::make(in, "", false).instruction.find(hint) != std::string::npos, named);

    VoiceGeneralSettingsModel::Inputs settings;
    settings.keyDelivery = delivery;
    settings.desktopShortcutHint = hint;
    // Settings keeps it in view while the desktop's bindings bring the keys, working or not.
    const bool wayland = delivery != Delivery::ownRegistration;
    EXPECT_EQ(VoiceGeneralSettingsModel::make(settings).desktopShortcutNote,
              wayland ? std::optional<std::string>(hint) : std::nullopt);
  }
  // Where no binding is known (another desktop), nothing is added.
  VoiceGeneralSettingsModel::Inputs settings;
  settings.keyDelivery = Delivery::desktopBindings;
  EXPECT_EQ(VoiceGeneralSettingsModel::make(settings).desktopShortcutNote, std::nullopt);
}

}  // namespace
}  // namespace kiv
