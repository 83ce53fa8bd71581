#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingIntroStepViews.h"

#include "KivVeskVoice/HotKeysInsertion/Views/RecorderButton.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCardViews.h"
#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

QLabel* introLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(voiceFont(VoiceTextStyle::title3));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  setTextColor(label, VoiceColor::secondary);
  return label;
}

}  // namespace

VoiceOnboardingWelcomeStepView::VoiceOnboardingWelcomeStepView(const VoiceOnboardingWindowModel& window,
                                                               QWidget* parent)
    : QWidget(parent), window_(window) {
  setObjectName("voice.onboarding.step.value");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);
  introduction_ = introLabel(this);
  column->addWidget(introduction_);
  const auto step = VoiceOnboardingWelcomeStep::make(window_.inputs());
  flowShortcut_ = step.gestureShortcut;
  flow_ = new VoiceOnboardingGestureFlowView(flowShortcut_, this);
  column->addWidget(flow_);
  trust_ = new VoiceOnboardingTrustCalloutView(step.trustCallout, this);
  column->addWidget(trust_);
  column->addStretch(1);
  refresh();
}

void VoiceOnboardingWelcomeStepView::refresh() {
  const auto step = VoiceOnboardingWelcomeStep::make(window_.inputs());
  introduction_->setText(toQString(step.introduction));
  trust_->setText(step.trustCallout);
  if (step.gestureShortcut != flowShortcut_) {
    // The stages are fixed pictures of one key name: a new name draws a new flow.
    flowShortcut_ = step.gestureShortcut;
    auto* flow = new VoiceOnboardingGestureFlowView(flowShortcut_, this);
    layout()->replaceWidget(flow_, flow);
    delete flow_;
    flow_ = flow;
  }
}

VoiceOnboardingShortcutStepView::VoiceOnboardingShortcutStepView(VoiceOnboardingWindowModel& window,
                                                                 VoiceAppControlling& model, QWidget* parent)
    : QWidget(parent), window_(window), model_(model), translator_(model.keyboardLayout()) {
  setObjectName("voice.onboarding.step.shortcut");
  const auto step = VoiceOnboardingShortcutStep::make(window_.inputs());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);
  introduction_ = introLabel(this);
  column->addWidget(introduction_);

  cards_ = new AdaptiveRow(12, 12, Qt::AlignTop, this);
  dictationCard_ = new VoiceOnboardingModeCardView(step.dictationCard, cards_);
  conductorCard_ = new VoiceOnboardingModeCardView(step.conductorCard, cards_);
  cards_->addWidget(dictationCard_);
  cards_->addWidget(conductorCard_);
  column->addWidget(cards_);

  auto* examples = new VoiceOnboardingBox(12, this);
  examples->setFill(voiceQuaternaryFill(0.4));
  auto* examplesRow = new QHBoxLayout(examples);
  examplesRow->setContentsMargins(14, 14, 14, 14);
  auto* examplesLabel = new QLabel(voiceLabelText(step.examplesSymbol, toQString(step.examples)), examples);
  examplesLabel->setObjectName("voice.onboarding.examples");
  examplesLabel->setFont(voiceFont(VoiceTextStyle::callout));
  examplesLabel->setWordWrap(true);
  setTextColor(examplesLabel, VoiceColor::secondary);
  examplesLabel->setAccessibleName(toQString(step.examples));
  examplesRow->addWidget(examplesLabel, 1);
  column->addWidget(examples);

  // The shortcut options: a disclosure on the window's material.
  auto* disclosureBox = new VoiceOnboardingBox(14, this);
  auto* disclosureColumn = new QVBoxLayout(disclosureBox);
  disclosureColumn->setContentsMargins(14, 14, 14, 14);
  disclosureColumn->setSpacing(0);
  disclosure_ = new QToolButton(disclosureBox);
  disclosure_->setObjectName("voice.onboarding.shortcutOptions");
  disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  disclosure_->setAutoRaise(true);
  disclosure_->setCheckable(true);
  disclosure_->setFont(voiceFont(VoiceTextStyle::callout, QFont::Medium));
  connect(disclosure_, &QToolButton::toggled, this, [this](bool open) { window_.setShowsShortcutOptions(open); });
  disclosureColumn->addWidget(disclosure_, 0, Qt::AlignLeft);
  options_ = new QWidget(disclosureBox);
  auto* optionsColumn = new QVBoxLayout(options_);
  optionsColumn->setContentsMargins(0, 10, 0, 0);
  optionsColumn->setSpacing(8);
  auto* recorderRow = new QHBoxLayout;
  recorderRow->setSpacing(12);
  recorder_ = recorderDescription().makeView(translator_, options_);
  recorder_->setAutoDefault(false);
  recorderRow->addWidget(recorder_);
  status_ = new QLabel(options_);
  status_->setObjectName("voice.onboarding.shortcutStatus");
  status_->setFont(voiceFont(VoiceTextStyle::caption, QFont::Medium));
  status_->setFocusPolicy(Qt::TabFocus);
  recorderRow->addWidget(status_);
  recorderRow->addStretch(1);
  optionsColumn->addLayout(recorderRow);
  desktopKeys_ = new QLabel(options_);
  desktopKeys_->setObjectName("voice.onboarding.desktopKeysNote");
  desktopKeys_->setFont(voiceFont(VoiceTextStyle::callout));
  desktopKeys_->setWordWrap(true);
  desktopKeys_->setTextFormat(Qt::PlainText);
  desktopKeys_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  optionsColumn->addWidget(desktopKeys_);
  message_ = new QLabel(options_);
  message_->setObjectName("voice.onboarding.shortcutMessage");
  message_->setFont(voiceFont(VoiceTextStyle::caption));
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(message_, VoiceColor::secondary);
  optionsColumn->addWidget(message_);
  disclosureColumn->addWidget(options_);
  column->addWidget(disclosureBox);
  column->addStretch(1);
  refresh();
}

VoiceOnboardingShortcutStepView::~VoiceOnboardingShortcutStepView() {
  // A recording ends with the step, so the controller never believes a recorder still listens.
  VoiceShortcutRecorder::dismantleView(*recorder_);
}

VoiceShortcutRecorder VoiceOnboardingShortcutStepView::recorderDescription() const {
  VoiceShortcutRecorder r;
  r.shortcut = model_.pushToTalkShortcut();
  r.displayName = model_.pushToTalkShortcutDisplayName();
  r.isEnabled = !window_.inputs().isBusy;
  VoiceAppControlling* model = &model_;
  r.onCommit = [model](VoicePushToTalkShortcut shortcut) { model->updatePushToTalkShortcut(shortcut); };
  r.onValidationError = [model](VoicePushToTalkShortcut::Validation v) { model->reportShortcutValidationError(v); };
  r.onRecordingChanged = [model](bool active) { model->setShortcutRecorderIsActive(active); };
  return r;
}

void VoiceOnboardingShortcutStepView::refresh() {
  const auto step = VoiceOnboardingShortcutStep::make(window_.inputs());
  introduction_->setText(toQString(step.introduction));
  dictationCard_->display(step.dictationCard);
  conductorCard_->display(step.conductorCard);
  const bool open = window_.showsShortcutOptions();
  disclosure_->setText(toQString(step.disclosureTitle));
  disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  if (disclosure_->isChecked() != open) {
    const QSignalBlocker quiet(disclosure_);
    disclosure_->setChecked(open);
  }
  options_->setVisible(open);
  recorderDescription().updateView(*recorder_);
  recorder_->setVisible(step.recorderIsShown);
  desktopKeys_->setText(toQString(step.desktopKeysNote));
  desktopKeys_->setVisible(!step.desktopKeysNote.empty());
  showLabel(status_, step.status);
  status_->setAccessibleName(toQString(step.status.text));
  message_->setText(toQString(step.shortcutMessage));
  message_->setVisible(!step.shortcutMessage.empty());
}

}  // namespace kiv
