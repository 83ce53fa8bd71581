#include "KivVeskVoice/Onboarding/VoiceOnboardingWindowModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

using Step = VoiceOnboardingModel::Step;

VoiceOnboardingFooter VoiceOnboardingFooter::make(Step step, bool isBusy, bool didCompleteFirstVoiceInput) {
  const bool last = step == Step::ready;
  VoiceOnboardingFooter f;
  f.back = {VoiceL10n::lookup("Back"), true, step != Step::value && !isBusy};
  f.skip = {VoiceL10n::lookup("Skip"), !last, !last && !isBusy};
  const bool atTrial = step == Step::tryInput;
  f.next = {VoiceL10n::lookup(atTrial ? "Continue" : "Next"), !last,
            !last && !isBusy && (!atTrial || didCompleteFirstVoiceInput)};
  f.start = {VoiceL10n::lookup("Start using KivVoice"), last, last && !isBusy};
  f.defaultIsStart = last;
  return f;
}

VoiceOnboardingReadinessInputs VoiceOnboardingInputs::readiness() const {
  // A shortcut the desktop registered but left without a key cannot start a dictation: the first
  // one waits for a key as for a lost shortcut.
  const bool dictationHasKey = isHotKeyRegistered && dictationKey.delivery != VoiceKeyDelivery::keyNotSet;
  return {permissions, effectiveSpeechPermissionIsAuthorized, effectiveSpeechIsLocal, dictationHasKey,
          speechAvailability, needsSpeechModel, dictationKey.delivery != VoiceKeyDelivery::ownRegistration};
}

namespace VoiceOnboardingHeader {

std::string stepTitle(Step step, bool effectiveSpeechIsLocal) {
  switch (step) {
    case Step::value:
      return VoiceL10n::lookup("Speak into supported text fields");
    case Step::shortcut:
      return VoiceL10n::lookup(effectiveSpeechIsLocal ? "One key for supported text. One key for safe actions."
                                                      : "One key for supported text. Conductor needs on-device speech.");
    case Step::models:
      return VoiceL10n::lookup("Choose how your voice becomes text");
    case Step::permissions:
      return VoiceL10n::lookup("Permissions with a purpose");
    case Step::tryInput:
      return VoiceL10n::lookup("Try your first voice input");
    case Step::ready:
      return VoiceL10n::lookup(effectiveSpeechIsLocal ? "You\u2019re ready for supported voice input and actions"
                                                      : "You\u2019re ready for supported voice input");
  }
  return {};
}

std::string stepCounter(Step step) {
  return VoiceL10n::format("Step %d of %d", VoiceOnboardingModel::rawValue(step) + 1, stepCount);
}

std::string caption() { return VoiceL10n::lookup("Getting Started"); }

}  // namespace VoiceOnboardingHeader

VoiceOnboardingWindowModel::VoiceOnboardingWindowModel(Executor& main, VoiceOnboardingModel& onboarding,
                                                       PreferencesStore& defaults, VoiceOnboardingInputs inputs,
                                                       Actions actions)
    : main_(main), onboarding_(onboarding), defaults_(defaults), inputs_(std::move(inputs)),
      actions_(std::move(actions)) {
  stepObserver_ = onboarding_.stepChanged.connect([this](Step step) { stepDidChange(step); });
  trialObserver_ = onboarding_.didCompleteFirstVoiceInputChanged.connect([this](bool) { changed.emit(); });
}

VoiceOnboardingWindowModel::~VoiceOnboardingWindowModel() = default;

void VoiceOnboardingWindowModel::appear() {
  if (actions_.refreshPermissionsAndRoute) actions_.refreshPermissionsAndRoute();
  if (actions_.focus) actions_.focus(VoiceOnboardingFocusTarget::stepHeading);
  prepareShortcutRecoveryIfNeeded(onboarding_.step());
}

void VoiceOnboardingWindowModel::update(VoiceOnboardingInputs inputs) {
  if (inputs == inputs_) return;
  const VoiceOnboardingInputs old = std::exchange(inputs_, std::move(inputs));
  const Step step = onboarding_.step();
  if (old.isHotKeyRegistered != inputs_.isHotKeyRegistered && step == Step::shortcut && !inputs_.isHotKeyRegistered) {
    showsShortcutOptions_ = true;
    focusShortcutRecovery();
  }
  if (old.sessionState != inputs_.sessionState && step == Step::tryInput) {
    onboarding_.observeFirstVoiceTrial(inputs_.sessionState, testText_, inputs_.finalTranscript);
  }
  changed.emit();
}

void VoiceOnboardingWindowModel::setTestText(std::string text) {
  if (text == testText_) return;
  testText_ = std::move(text);
  if (onboarding_.step() == Step::tryInput) {
    onboarding_.observeFirstVoiceTrial(inputs_.sessionState, testText_, inputs_.finalTranscript);
  }
  changed.emit();
}

void VoiceOnboardingWindowModel::setShowsShortcutOptions(bool shows) {
  if (shows == showsShortcutOptions_) return;
  showsShortcutOptions_ = shows;
  changed.emit();
}

void VoiceOnboardingWindowModel::setShowsCompatibilityHelp(bool shows) {
  if (shows == showsCompatibilityHelp_) return;
  showsCompatibilityHelp_ = shows;
  changed.emit();
}

std::string VoiceOnboardingWindowModel::stepTitle() const {
  return VoiceOnboardingHeader::stepTitle(onboarding_.step(), inputs_.effectiveSpeechIsLocal);
}

std::string VoiceOnboardingWindowModel::stepCounter() const {
  return VoiceOnboardingHeader::stepCounter(onboarding_.step());
}

VoiceOnboardingFooter VoiceOnboardingWindowModel::footer() const {
  return VoiceOnboardingFooter::make(onboarding_.step(), inputs_.isBusy, onboarding_.didCompleteFirstVoiceInput());
}

void VoiceOnboardingWindowModel::back() {
  if (footer().back.isEnabled) onboarding_.goBack();
}

void VoiceOnboardingWindowModel::skip() {
  if (footer().skip.isEnabled) complete();
}

void VoiceOnboardingWindowModel::next() {
  if (footer().next.isEnabled) onboarding_.advance();
}

void VoiceOnboardingWindowModel::startUsing() {
  if (footer().start.isEnabled) complete();
}

void VoiceOnboardingWindowModel::performDefaultAction() {
  if (footer().defaultIsStart) {
    startUsing();
  } else {
    next();
  }
}

void VoiceOnboardingWindowModel::complete() {
  defaults_.set(VoiceOnboardingPreferences::completedKey, true);
  if (actions_.dismiss) actions_.dismiss();
}

void VoiceOnboardingWindowModel::prepareShortcutRecoveryIfNeeded(Step step) {
  if (step != Step::shortcut) return;
  if (inputs_.isHotKeyRegistered) return;
  setShowsShortcutOptions(true);
  focusShortcutRecovery();
}

void VoiceOnboardingWindowModel::recoverFirstVoiceSetup() {
  if (inputs_.isBusy) return;
  switch (VoiceOnboardingReadiness::recovery(inputs_.readiness())) {
    case VoiceOnboardingRecovery::reviewShortcut:
      onboarding_.setStep(Step::shortcut);
      setShowsShortcutOptions(true);
      focusShortcutRecovery();
      return;
    case VoiceOnboardingRecovery::getSpeechModel:
      onboarding_.setStep(Step::models);
      return;
    case VoiceOnboardingRecovery::reviewSpeechOptions:
      focusLater(VoiceOnboardingFocusTarget::speechCard);
      return;
    case VoiceOnboardingRecovery::reviewPermissions:
    case VoiceOnboardingRecovery::reviewPermissionsLast:
      onboarding_.setStep(Step::permissions);
      return;
  }
}

void VoiceOnboardingWindowModel::focusShortcutRecovery() { focusLater(VoiceOnboardingFocusTarget::shortcutStatus); }

void VoiceOnboardingWindowModel::focusLater(VoiceOnboardingFocusTarget target) {
  std::weak_ptr<int> alive = alive_;
  main_.post([this, alive, target] {
    if (alive.expired()) return;
    if (actions_.focus) actions_.focus(target);
  });
}

void VoiceOnboardingWindowModel::stepDidChange(Step step) {
  if (actions_.focus) actions_.focus(VoiceOnboardingFocusTarget::stepHeading);
  prepareShortcutRecoveryIfNeeded(step);
  if (step == Step::tryInput) {
    // Keyboard focus lands in the test field once the step is drawn.
    focusLater(VoiceOnboardingFocusTarget::testEditor);
  } else if (step == Step::permissions) {
    if (actions_.refreshPermissionsAndRoute) actions_.refreshPermissionsAndRoute();
  }
  changed.emit();
}

}  // namespace kiv
