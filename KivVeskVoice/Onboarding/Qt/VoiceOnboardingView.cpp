#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingView.h"

#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCardViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCheckStepViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingIntroStepViews.h"
#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingTestEditorTarget.h"
#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"
#include "KivVeskVoice/SharedViews/Qt/PlaceholderView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"
#include "KivVeskVoice/Shell/Qt/VoiceBrandMark.h"
#include "textcore/VoiceL10n.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPlainTextEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kiv {

using Step = VoiceOnboardingModel::Step;

namespace {

QPushButton* footerButton(const char* name, bool prominent, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setMinimumHeight(30);
  if (prominent) {
    button->setStyleSheet(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 6px; padding: 6px 16px; font-weight: 600; }"
        " QPushButton:disabled { background: palette(mid); color: palette(window); }");
  }
  return button;
}

// The step title can take the focus, so a screen reader announces it on each step.
class StepTitle final : public QLabel {
 public:
  explicit StepTitle(QWidget* parent) : QLabel(parent) {
    setObjectName("voice.onboarding.stepTitle");
    setFont(voiceFont(VoiceTextStyle::title2, QFont::Bold));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    markAsHeading(this);
  }
};

}  // namespace

VoiceOnboardingInputs VoiceOnboardingView::inputsOf(const VoiceAppControlling& model) {
  VoiceOnboardingInputs in;
  in.sessionState = model.sessionState();
  in.finalTranscript = model.finalTranscript();
  in.isBusy = model.isBusy();
  in.isHotKeyRegistered = model.isHotKeyRegistered();
  in.dictationKey = model.desktopKey(VoiceInteractionMode::dictation);
  in.desktopShortcutHint = model.desktopShortcutHint();
  in.keyBindingPlace = model.keyBindingPlace();
  in.effectiveSpeechIsLocal = model.effectiveSpeechIsLocal();
  in.pushToTalkShortcutDisplayName = shortcutDisplayName(in.dictationKey, model.pushToTalkShortcutDisplayName(), false);
  in.conductorShortcutDisplayName = shortcutDisplayName(model.desktopKey(VoiceInteractionMode::conductor),
                                                        model.conductorShortcutDisplayName(), true);
  in.shortcutMessage = model.shortcutMessage();
  in.permissions = {model.microphonePermission(), model.speechPermission(), model.accessibilityPermission(),
                    model.inputMonitoringPermission()};
  in.effectiveSpeechPermissionIsAuthorized = model.effectiveSpeechPermissionIsAuthorized();
  in.speechAvailability = model.selectedLanguageSpeechAvailability();
  in.needsSpeechModel = model.needsSpeechModel();
  in.isAdHocTestBuild = model.isAdHocTestBuild();
  in.unopenedSettingsURL = model.unopenedSettingsURL();
  in.detailMessage = model.detailMessage();
  in.resultNeedsInsertion = model.resultNeedsInsertion();
  in.speechRecognitionEngineTitle = model.speechRecognitionEngineTitle();
  in.compatibilityState = model.inputCompatibilityState();
  in.compatibilityDetailMessage = model.inputCompatibilityDetailMessage();
  in.inputMethodServesTerminals = model.inputMethodServesTerminals();
  return in;
}

VoiceOnboardingView::VoiceOnboardingView(Context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setObjectName("voice.onboarding");
  setWindowTitle(toQString(VoiceOnboardingHeader::caption()));
  setMinimumSize(700, 570);
  window_ = std::make_unique<VoiceOnboardingWindowModel>(
      context_.executor, context_.onboarding, context_.defaults, inputsOf(context_.model),
      VoiceOnboardingWindowModel::Actions{[this] { context_.model.refreshPermissionsAndRoute(); },
                                          [this](VoiceOnboardingFocusTarget t) { moveFocus(t); },
                                          [this] {
                                            if (context_.dismiss) context_.dismiss();
                                          }});

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  // Header.
  auto* header = new VoiceOnboardingBox(0, this);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(28, 20, 28, 20);
  headerColumn->setSpacing(12);
  auto* headerRow = new QHBoxLayout;
  headerRow->setSpacing(12);
  headerRow->addWidget(new VoiceBrandMark(42, header), 0, Qt::AlignVCenter);
  auto* titleBlock = new QVBoxLayout;
  titleBlock->setSpacing(2);
  auto* caption = new QLabel(toQString(VoiceOnboardingHeader::caption()), header);
  caption->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
  setTextColor(caption, VoiceColor::secondary);
  titleBlock->addWidget(caption);
  stepTitle_ = new StepTitle(header);
  titleBlock->addWidget(stepTitle_);
  headerRow->addLayout(titleBlock, 1);
  stepCounter_ = new QLabel(header);
  stepCounter_->setObjectName("voice.onboarding.stepCounter");
  QFont counterFont = voiceFont(VoiceTextStyle::caption, QFont::Medium);
  counterFont.setStyleHint(QFont::Monospace);
  stepCounter_->setFont(counterFont);
  setTextColor(stepCounter_, VoiceColor::secondary);
  headerRow->addWidget(stepCounter_, 0, Qt::AlignVCenter);
  headerColumn->addLayout(headerRow);
  progress_ = new QProgressBar(header);
  progress_->setObjectName("voice.onboarding.progress");
  progress_->setRange(0, VoiceOnboardingHeader::stepCount);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(6);
  progress_->setAccessibleName(toQString(VoiceOnboardingHeader::caption()));
  headerColumn->addWidget(progress_);
  stack->addWidget(header);
  stack->addWidget(voiceOnboardingDivider(this));

  // Content.
  contentSlot_ = new QVBoxLayout;
  contentSlot_->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(contentSlot_, 1);
  stack->addWidget(voiceOnboardingDivider(this));

  // Footer.
  auto* footer = new VoiceOnboardingBox(0, this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(28, 18, 28, 18);
  footerRow->setSpacing(12);
  back_ = footerButton("voice.onboarding.back", false, footer);
  skip_ = footerButton("voice.onboarding.skip", false, footer);
  next_ = footerButton("voice.onboarding.next", true, footer);
  start_ = footerButton("voice.onboarding.start", true, footer);
  footerRow->addWidget(back_);
  footerRow->addStretch(1);
  footerRow->addWidget(skip_);
  footerRow->addWidget(next_);
  footerRow->addWidget(start_);
  stack->addWidget(footer);
  connect(back_, &QPushButton::clicked, this, [this] { window_->back(); });
  connect(skip_, &QPushButton::clicked, this, [this] { window_->skip(); });
  connect(next_, &QPushButton::clicked, this, [this] { window_->next(); });
  connect(start_, &QPushButton::clicked, this, [this] { window_->startUsing(); });

  modelObserver_ = context_.model.changed.connect([this] { window_->update(inputsOf(context_.model)); });
  windowObserver_ = window_->changed.connect([this] { render(); });
  render();
}

VoiceOnboardingView::~VoiceOnboardingView() {
  // The steps go before the window's model they read.
  modelObserver_.disconnect();
  windowObserver_.disconnect();
  registerTestEditor(false);
  delete contentArea_;
  contentArea_ = nullptr;
}

void VoiceOnboardingView::render() {
  const Step step = context_.onboarding.step();
  if (shownStep_ != step) showStep(step);
  stepTitle_->setText(toQString(window_->stepTitle()));
  stepTitle_->setAccessibleName(stepTitle_->text());
  stepCounter_->setText(toQString(window_->stepCounter()));
  progress_->setValue(window_->progressValue());
  progress_->setAccessibleDescription(stepCounter_->text());
  const auto footer = window_->footer();
  auto show = [](QPushButton* button, const VoiceOnboardingFooter::Button& model) {
    button->setText(buttonText(toQString(model.title)));
    button->setVisible(model.isShown);
    button->setEnabled(model.isEnabled);
  };
  show(back_, footer.back);
  show(skip_, footer.skip);
  show(next_, footer.next);
  show(start_, footer.start);
  if (auto* welcome = dynamic_cast<VoiceOnboardingWelcomeStepView*>(content_)) welcome->refresh();
  if (auto* shortcut = dynamic_cast<VoiceOnboardingShortcutStepView*>(content_)) shortcut->refresh();
  if (auto* permissions = dynamic_cast<VoiceOnboardingPermissionsStepView*>(content_)) permissions->refresh();
  if (auto* trial = dynamic_cast<VoiceOnboardingTrialStepView*>(content_)) trial->refresh();
  if (auto* ready = dynamic_cast<VoiceOnboardingReadyStepView*>(content_)) ready->refresh();
}

void VoiceOnboardingView::showStep(Step step) {
  shownStep_ = step;
  registerTestEditor(false);
  if (contentArea_) {
    contentSlot_->removeWidget(contentArea_);
    contentArea_->hide();
    contentArea_->deleteLater();
  }
  scrollArea_ = nullptr;
  content_ = makeStepContent(step);
  if (!window_->contentScrolls()) {
    // The Local AI pane scrolls by itself and fills the area.
    contentArea_ = content_;
  } else {
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName("voice.onboarding.scroll");
    scrollArea_->setAccessibleName(toQString(VoiceL10n::format("Getting Started")));
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The step's content is at most 680 wide, on the leading side, over the window's gradient.
    auto* page = new QWidget;
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(32, 26, 32, 26);
    pageRow->setSpacing(0);
    content_->setParent(page);
    content_->setMaximumWidth(680);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* pageColumn = new QVBoxLayout;
    pageColumn->addWidget(content_);
    pageColumn->addStretch(1);
    pageRow->addLayout(pageColumn, 680);
    pageRow->addStretch(1);
    scrollArea_->setWidget(page);
    page->setAutoFillBackground(false);
    scrollArea_->viewport()->setAutoFillBackground(false);
    contentArea_ = scrollArea_;
  }
  contentSlot_->addWidget(contentArea_);
  registerTestEditor(isVisible());
}

void VoiceOnboardingView::registerTestEditor(bool shown) {
  testEditorRegistration_.reset();
  testEditorTarget_.reset();
  auto* trial = dynamic_cast<VoiceOnboardingTrialStepView*>(content_);
  InProcessTextTargets* targets = context_.model.inProcessTextTargets();
  if (!shown || !trial || !targets) return;
  testEditorTarget_ = std::make_unique<VoiceOnboardingTestEditorTarget>(*trial->testEditor());
  testEditorRegistration_ = targets->registerTarget(*testEditorTarget_);
}

QWidget* VoiceOnboardingView::makeStepContent(Step step) {
  switch (step) {
    case Step::value:
      return new VoiceOnboardingWelcomeStepView(*window_);
    case Step::shortcut:
      return new VoiceOnboardingShortcutStepView(*window_, context_.model);
    case Step::models: {
      // The Local AI pane in its onboarding variant, given the whole area; it scrolls itself.
      if (VoiceLocalAIServices* services = context_.model.localAIServices()) {
        return new VoiceLocalAISettings(*services, true);
      }
      // A controller without model managers: a marked place holds the pane's spot.
      auto* place = new PlaceholderView("Choose how your voice becomes text");
      place->setObjectName("voice.onboarding.models.place");
      return place;
    }
    case Step::permissions:
      return new VoiceOnboardingPermissionsStepView(*window_, context_.model);
    case Step::tryInput:
      return new VoiceOnboardingTrialStepView(*window_, context_.model);
    case Step::ready:
      break;
  }
  return new VoiceOnboardingReadyStepView(*window_);
}

QWidget* VoiceOnboardingView::focusElement(VoiceOnboardingFocusTarget target) const {
  switch (target) {
    case VoiceOnboardingFocusTarget::stepHeading:
      return stepTitle_;
    case VoiceOnboardingFocusTarget::shortcutStatus:
      if (auto* shortcut = dynamic_cast<VoiceOnboardingShortcutStepView*>(content_)) return shortcut->status();
      return nullptr;
    case VoiceOnboardingFocusTarget::testEditor:
      if (auto* trial = dynamic_cast<VoiceOnboardingTrialStepView*>(content_)) return trial->testEditor();
      return nullptr;
    case VoiceOnboardingFocusTarget::speechCard:
      if (auto* trial = dynamic_cast<VoiceOnboardingTrialStepView*>(content_)) return trial->speechCard();
      return nullptr;
  }
  return nullptr;
}

void VoiceOnboardingView::moveFocus(VoiceOnboardingFocusTarget target) {
  focusHistory_.push_back(target);
  QWidget* element = focusElement(target);
  if (!element) return;
  element->setFocus(Qt::OtherFocusReason);
  // Screen readers follow Qt's focus event, also for elements that take no keyboard input.
  QAccessibleEvent event(element, QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

void VoiceOnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored from the dock is not a new appearance.
  if (!event->spontaneous()) window_->appear();
  registerTestEditor(true);
}

void VoiceOnboardingView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  registerTestEditor(false);
}

void VoiceOnboardingView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    window_->performDefaultAction();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void VoiceOnboardingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, voiceColor(VoiceColor::accent, 0.09));
  gradient.setColorAt(0.5, Qt::transparent);
  gradient.setColorAt(1, voiceColor(VoiceColor::purple, 0.05));
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.fillRect(rect(), gradient);
}

}  // namespace kiv
