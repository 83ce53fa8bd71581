#include "KivVeskVoice/Onboarding/Qt/VoiceOnboardingCheckStepViews.h"

#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoiceBrandMark.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceRecognitionLanguagePicker.h"
#include "textcore/VoiceL10n.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

QLabel* textLabel(QWidget* parent, const char* name, const QFont& font, VoiceColor color) {
  auto* label = new QLabel(parent);
  if (name) label->setObjectName(name);
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  setTextColor(label, color);
  return label;
}

// A capsule label: the requirement and the action pill.
void stylePill(QLabel* pill, const QColor& text, const QColor& fill, int horizontal, int vertical) {
  pill->setStyleSheet(QString("QLabel { color: %1; background: %2; border-radius: %3px; padding: %4px %5px; }")
                          .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb))
                          .arg((pill->fontMetrics().height() + 2 * vertical) / 2)
                          .arg(vertical)
                          .arg(horizontal));
}

// A rounded box on the material with a one-point line inside its edge.
class OutlinedBox final : public VoiceOnboardingBox {
 public:
  OutlinedBox(double radius, QWidget* parent) : VoiceOnboardingBox(radius, parent), radius_(radius) {}
  void setStroke(QColor stroke) {
    stroke_ = stroke;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    VoiceOnboardingBox::paintEvent(event);
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, Qt::transparent, stroke_);
  }

 private:
  double radius_;
  QColor stroke_;
};

// Both rows: the status symbol in a 30-point column, then the text column; padded `vertical`
// above and below. Returns the symbol.
QLabel* beginStatusRow(QWidget* owner, QHBoxLayout* row, QVBoxLayout* texts, int vertical) {
  row->setContentsMargins(0, vertical, 0, vertical);
  row->setSpacing(12);
  auto* symbol = new QLabel(owner);
  symbol->setFont(voiceFont(VoiceTextStyle::title3));
  symbol->setFixedWidth(30);
  symbol->setAlignment(Qt::AlignCenter);
  hideFromAccessibility(symbol);
  row->addWidget(symbol);
  texts->setSpacing(3);
  return symbol;
}

}  // namespace

// Permission row.

VoiceOnboardingPermissionRowView::VoiceOnboardingPermissionRowView(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName("voice.onboarding.permissionRow");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  auto* texts = new QVBoxLayout;
  symbol_ = beginStatusRow(this, row, texts, 12);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(7);
  title_ = textLabel(this, nullptr, voiceFont(VoiceTextStyle::body, QFont::Medium), VoiceColor::primary);
  title_->setWordWrap(false);
  titleLine->addWidget(title_);
  requirement_ = new QLabel(this);
  requirement_->setFont(voiceFont(VoiceTextStyle::caption2, QFont::DemiBold));
  stylePill(requirement_, voiceColor(VoiceColor::secondary), voiceQuaternaryFill(1.0), 7, 3);
  titleLine->addWidget(requirement_);
  titleLine->addStretch(1);
  texts->addLayout(titleLine);
  detail_ = textLabel(this, nullptr, voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  row->addSpacing(12);
  auto* status = new QVBoxLayout;
  status->setSpacing(6);
  state_ = new QLabel(this);
  state_->setObjectName("voice.onboarding.permissionState");
  state_->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
  status->addWidget(state_, 0, Qt::AlignRight);
  pill_ = new QLabel(this);
  pill_->setObjectName("voice.onboarding.permissionAction");
  pill_->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
  status->addWidget(pill_, 0, Qt::AlignRight);
  row->addLayout(status);
  // Presses anywhere, on the texts too, reach the row.
  for (QWidget* child : {static_cast<QWidget*>(symbol_), static_cast<QWidget*>(title_),
                         static_cast<QWidget*>(requirement_), static_cast<QWidget*>(detail_),
                         static_cast<QWidget*>(state_), static_cast<QWidget*>(pill_)}) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  setGraphicsEffect(new QGraphicsOpacityEffect(this));
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

void VoiceOnboardingPermissionRowView::display(const VoiceOnboardingPermissionRow& row) {
  row_ = row;
  const auto symbol = row.statusSymbol();
  symbol_->setText(voiceSymbolGlyph(symbol.systemImage));
  setTextColor(symbol_, symbol.color);
  title_->setText(toQString(row.title));
  // The whole row is one button: a screen reader names it as the permission and reads its state.
  setAccessibleName(title_->text());
  setAccessibleDescription(toQString(row.stateTitle()));
  requirement_->setText(toQString(row.requirement));
  detail_->setText(toQString(row.detail));
  state_->setText(toQString(row.stateTitle()));
  setTextColor(state_, row.stateColor());
  pill_->setText(toQString(row.actionTitle));
  if (row.isPrimaryAction) {
    stylePill(pill_, Qt::white, voiceColor(VoiceColor::accent), 10, 5);
  } else {
    stylePill(pill_, voiceColor(VoiceColor::accent), voiceColor(VoiceColor::accent, 0.10), 10, 5);
  }
  pill_->setVisible(row.isPressable());
  setEnabled(!row.isPressable() || row.isActionEnabled);
  setFocusPolicy(row.isPressable() ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(row.isPressable() && row.isActionEnabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(row.opacity());
  updateGeometry();
  update();
}

QLabel* VoiceOnboardingPermissionRowView::actionPill() const { return row_.isPressable() ? pill_ : nullptr; }

double VoiceOnboardingPermissionRowView::opacity() const {
  return static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->opacity();
}

QSize VoiceOnboardingPermissionRowView::sizeHint() const { return layout()->sizeHint(); }
QSize VoiceOnboardingPermissionRowView::minimumSizeHint() const { return layout()->minimumSize(); }

bool VoiceOnboardingPermissionRowView::hitButton(const QPoint& pos) const {
  return row_.isPressable() && rect().contains(pos);
}

void VoiceOnboardingPermissionRowView::paintEvent(QPaintEvent*) {
  // The plain style: no bezel, only a faint mark while pressed or focused.
  if (!row_.isPressable() || !(isDown() || hasFocus())) return;
  QPainter p(this);
  paintRoundedBox(p, QRectF(rect()), 8, voiceColor(VoiceColor::accent, isDown() ? 0.12 : 0.05), Qt::transparent);
}

// Compatibility row.

VoiceOnboardingCompatibilityRowView::VoiceOnboardingCompatibilityRowView(VoiceAppControlling& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("voice.onboarding.compatibilityRow");
  auto* row = new QHBoxLayout(this);
  auto* texts = new QVBoxLayout;
  symbol_ = beginStatusRow(this, row, texts, 14);
  heading_ = textLabel(this, nullptr, voiceFont(VoiceTextStyle::body, QFont::Medium), VoiceColor::primary);
  texts->addWidget(heading_);
  description_ = textLabel(this, nullptr, voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  texts->addWidget(description_);
  detail_ = textLabel(this, "voice.onboarding.compatibilityDetail", voiceFont(VoiceTextStyle::caption2),
                      VoiceColor::orange);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  row->addSpacing(12);
  auto* status = new QVBoxLayout;
  status->setSpacing(6);
  status_ = new QLabel(this);
  status_->setObjectName("voice.onboarding.compatibilityStatus");
  status_->setFont(voiceFont(VoiceTextStyle::caption, QFont::DemiBold));
  status->addWidget(status_, 0, Qt::AlignRight);
  button_ = new QPushButton(this);
  button_->setObjectName("voice.onboarding.compatibilityAction");
  button_->setAutoDefault(false);
  status->addWidget(button_, 0, Qt::AlignRight);
  row->addLayout(status);
  connect(button_, &QPushButton::clicked, this, [this] { press(); });
  refresh();
}

void VoiceOnboardingCompatibilityRowView::refresh() {
  const auto row = VoiceOnboardingCompatibilityRow::make(
      model_.inputCompatibilityState(), model_.inputCompatibilityDetailMessage(), model_.inputMethodServesTerminals());
  heading_->setText(toQString(row.heading));
  description_->setText(toQString(row.description));
  symbol_->setText(voiceSymbolGlyph(row.systemImage));
  setTextColor(symbol_, row.color);
  detail_->setText(toQString(row.detail.value_or("")));
  detail_->setVisible(row.detail.has_value());
  status_->setText(toQString(row.statusTitle));
  setTextColor(status_, row.color);
  button_->setText(buttonText(toQString(row.actionTitle.value_or(""))));
  button_->setVisible(row.actionTitle.has_value());
}

void VoiceOnboardingCompatibilityRowView::press() {
  switch (VoiceOnboardingCompatibilityRow::operation(model_.inputCompatibilityState())) {
    case VoiceOnboardingCompatibilityRow::Operation::installAndEnable:
      model_.installAndEnableInputCompatibility();
      break;
    case VoiceOnboardingCompatibilityRow::Operation::remove:
      model_.removeInputCompatibility();
      break;
    case VoiceOnboardingCompatibilityRow::Operation::none:
      break;
  }
}

void VoiceOnboardingCompatibilityRowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.refreshInputCompatibility();
  refresh();
}

// Speech preflight card.

VoiceOnboardingSpeechPreflightCardView::VoiceOnboardingSpeechPreflightCardView(VoiceAppControlling& model,
                                                                               std::function<void()> refresh,
                                                                               QWidget* parent)
    : VoiceOnboardingBox(14, parent), model_(model) {
  setObjectName("voice.onboarding.speechCard");
  // Screen-reader focus can land on the card for the speech recovery.
  setFocusPolicy(Qt::TabFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  headline_ = textLabel(this, "voice.onboarding.speechHeadline", voiceFont(VoiceTextStyle::callout, QFont::DemiBold),
                        VoiceColor::green);
  header->addWidget(headline_, 1, Qt::AlignTop);
  header->addSpacing(12);
  refresh_ = new QPushButton(this);
  refresh_->setObjectName("voice.onboarding.speechRefresh");
  refresh_->setAutoDefault(false);
  refresh_->setFont(voiceFont(VoiceTextStyle::caption));
  header->addWidget(refresh_, 0, Qt::AlignTop);
  column->addLayout(header);
  picker_ = new VoiceRecognitionLanguagePicker(model_, this);
  column->addWidget(picker_);
  contentBox_ = new QWidget(this);
  auto* content = new QVBoxLayout(contentBox_);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(8);
  for (int i = 0; i < 2; ++i) {
    auto* line = textLabel(contentBox_, nullptr, voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
    content->addWidget(line);
    content_.push_back(line);
  }
  switch_ = new QPushButton(contentBox_);
  switch_->setObjectName("voice.onboarding.speechSwitch");
  switch_->setAutoDefault(false);
  content->addWidget(switch_, 0, Qt::AlignLeft);
  column->addWidget(contentBox_);
  connect(refresh_, &QPushButton::clicked, this, [refresh = std::move(refresh)] {
    if (refresh) refresh();
  });
  connect(switch_, &QPushButton::clicked, this, [this] {
    // The card's own model is the state at the press; a busy session refuses the switch.
    if (card_.button && card_.button->isEnabled) model_.setOnDeviceOnly(card_.button->onDeviceOnly);
  });
  display(VoiceOnboardingModel::SpeechPreflightState::onDeviceReady, false);
}

void VoiceOnboardingSpeechPreflightCardView::display(VoiceOnboardingModel::SpeechPreflightState state, bool isBusy) {
  card_ = VoiceOnboardingSpeechPreflightCard::make(state, isBusy);
  showLabel(headline_, card_.headline);
  refresh_->setText(buttonText(toQString(card_.refreshTitle)));
  for (std::size_t i = 0; i < content_.size(); ++i) {
    content_[i]->setVisible(i < card_.content.size());
    content_[i]->setText(i < card_.content.size() ? toQString(card_.content[i]) : QString());
  }
  switch_->setVisible(card_.button.has_value());
  if (card_.button) {
    switch_->setText(buttonText(toQString(card_.button->title)));
    switch_->setEnabled(card_.button->isEnabled);
    switch_->setStyleSheet(card_.button->isProminent
                               ? "QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                 " border: none; border-radius: 6px; padding: 5px 12px; font-weight: 600; }"
                                 " QPushButton:disabled { background: palette(mid); }"
                               : QString());
  }
  setAccessibleName(toQString(card_.accessibilityLabel));
  update();
}

QPushButton* VoiceOnboardingSpeechPreflightCardView::switchButton() const {
  return card_.button ? switch_ : nullptr;
}

void VoiceOnboardingSpeechPreflightCardView::paintEvent(QPaintEvent* event) {
  VoiceOnboardingBox::paintEvent(event);
  QPainter p(this);
  paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, Qt::transparent,
                  voiceColor(card_.headline.color, 0.25));
}

// Permissions step.

VoiceOnboardingPermissionsStepView::VoiceOnboardingPermissionsStepView(const VoiceOnboardingWindowModel& window,
                                                                       VoiceAppControlling& model, QWidget* parent)
    : QWidget(parent), window_(window) {
  setObjectName("voice.onboarding.step.permissions");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  introduction_ = textLabel(this, nullptr, voiceFont(VoiceTextStyle::title3), VoiceColor::secondary);
  column->addWidget(introduction_);
  notice_ = textLabel(this, "voice.onboarding.testBuildNotice", voiceFont(VoiceTextStyle::caption),
                      VoiceColor::orange);
  column->addWidget(notice_);

  auto* card = new VoiceOnboardingBox(16, this);
  card->setObjectName("voice.onboarding.permissionsCard");
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(16, 0, 16, 0);
  rows->setSpacing(0);
  VoiceAppControlling* m = &model;
  const std::array<std::function<void()>, 4> actions = {
      [m] { m->requestMicrophonePermission(); }, [m] { m->requestSpeechPermission(); },
      [m] { m->requestAccessibilityPermission(); }, [m] { m->requestInputMonitoringPermission(); }};
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i > 0) {
      auto* indent = new QHBoxLayout;
      indent->setContentsMargins(46, 0, 0, 0);
      indent->addWidget(voiceOnboardingDivider(card));
      rows->addLayout(indent);
    }
    rows_[i] = new VoiceOnboardingPermissionRowView(actions[i], card);
    rows->addWidget(rows_[i]);
  }
  column->addWidget(card);

  auto* line = new QHBoxLayout;
  line->setSpacing(12);
  readiness_ = textLabel(this, "voice.onboarding.readiness", voiceFont(VoiceTextStyle::callout, QFont::Medium),
                         VoiceColor::orange);
  line->addWidget(readiness_, 1);
  line->addSpacing(12);
  refresh_ = new QPushButton(this);
  refresh_->setObjectName("voice.onboarding.refreshPermissions");
  refresh_->setAutoDefault(false);
  connect(refresh_, &QPushButton::clicked, this, [m] { m->refreshPermissionsAndRoute(); });
  line->addWidget(refresh_);
  column->addLayout(line);
  guidance_ = textLabel(this, "voice.onboarding.guidance", voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  guidance_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(guidance_);
  const auto step = VoiceOnboardingPermissionsStep::make(window_.inputs());
  column->addWidget(new VoiceOnboardingTrustCalloutView(step.trustCallout, this));
  column->addStretch(1);
  refresh();
}

void VoiceOnboardingPermissionsStepView::refresh() {
  const auto step = VoiceOnboardingPermissionsStep::make(window_.inputs());
  introduction_->setText(toQString(step.introduction));
  notice_->setVisible(step.testBuildNotice.has_value());
  if (step.testBuildNotice) showLabel(notice_, *step.testBuildNotice);
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->display(step.rows[i]);
  showLabel(readiness_, step.readiness);
  readiness_->setAccessibleName(toQString(step.readiness.text));
  refresh_->setText(buttonText(toQString(step.refreshTitle)));
  guidance_->setText(toQString(step.guidance.value_or("")));
  guidance_->setVisible(step.guidance.has_value());
}

// Trial step.

VoiceOnboardingTrialStepView::VoiceOnboardingTrialStepView(VoiceOnboardingWindowModel& window,
                                                           VoiceAppControlling& model, QWidget* parent)
    : QWidget(parent), window_(window), model_(model) {
  setObjectName("voice.onboarding.step.tryInput");
  const auto step = VoiceOnboardingTrialStep::make(window_.inputs(), window_.testText(),
                                                   window_.onboarding().didCompleteFirstVoiceInput());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);

  auto* readiness = new VoiceOnboardingBox(12, this);
  readiness->setObjectName("voice.onboarding.readinessCard");
  readiness->setFill(voiceColor(VoiceColor::orange, 0.09));
  auto* readinessRow = new QHBoxLayout(readiness);
  readinessRow->setContentsMargins(14, 14, 14, 14);
  readinessRow->setSpacing(12);
  readinessTitle_ = textLabel(readiness, "voice.onboarding.readinessTitle",
                              voiceFont(VoiceTextStyle::callout, QFont::Medium), VoiceColor::orange);
  readinessRow->addWidget(readinessTitle_, 1);
  readinessRow->addSpacing(12);
  recovery_ = new QPushButton(readiness);
  recovery_->setObjectName("voice.onboarding.recover");
  recovery_->setAutoDefault(false);
  connect(recovery_, &QPushButton::clicked, this, [this] { window_.recoverFirstVoiceSetup(); });
  readinessRow->addWidget(recovery_);
  readinessCard_ = readiness;
  column->addWidget(readiness);

  VoiceAppControlling* m = &model_;
  speech_ = new VoiceOnboardingSpeechPreflightCardView(model_, [m] { m->refreshPermissionsAndRoute(); }, this);
  column->addWidget(speech_);

  auto* engineRow = new QHBoxLayout;
  engine_ = textLabel(this, "voice.onboarding.engineTitle", voiceFont(VoiceTextStyle::callout), VoiceColor::secondary);
  engineRow->addWidget(engine_, 1);
  changeModel_ = new QPushButton(this);
  changeModel_->setObjectName("voice.onboarding.changeModel");
  changeModel_->setAutoDefault(false);
  connect(changeModel_, &QPushButton::clicked, this, [this] {
    if (!window_.inputs().isBusy) window_.onboarding().setStep(VoiceOnboardingModel::Step::models);
  });
  engineRow->addWidget(changeModel_);
  column->addLayout(engineRow);

  instruction_ = textLabel(this, "voice.onboarding.instruction", voiceFont(VoiceTextStyle::title3),
                           VoiceColor::secondary);
  column->addWidget(instruction_);
  auto* example = new VoiceOnboardingBox(14, this);
  example->setFill(voiceColor(VoiceColor::accent, 0.08));
  auto* exampleRow = new QHBoxLayout(example);
  exampleRow->setContentsMargins(12, 9, 12, 9);
  example_ = textLabel(example, "voice.onboarding.example", voiceFont(VoiceTextStyle::callout, QFont::Medium),
                       VoiceColor::primary);
  exampleRow->addWidget(example_);
  auto* exampleLine = new QHBoxLayout;
  exampleLine->addWidget(example);
  exampleLine->addStretch(1);
  column->addLayout(exampleLine);

  auto* frame = new OutlinedBox(16, this);
  frame->setObjectName("voice.onboarding.testField");
  frame->setMinimumHeight(180);
  auto* frameColumn = new QVBoxLayout(frame);
  frameColumn->setContentsMargins(8, 8, 8, 8);
  editor_ = new QPlainTextEdit(frame);
  editor_->setObjectName("voice.onboarding.testEditor");
  editor_->setFont(voiceFont(VoiceTextStyle::body));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet("QPlainTextEdit { background: transparent; }");
  editor_->setAccessibleName(toQString(step.editorAccessibilityLabel));
  editor_->setPlaceholderText(toQString(step.placeholder.value_or("")));
  editor_->setPlainText(toQString(window_.testText()));
  frameColumn->addWidget(editor_);
  editorFrame_ = frame;
  column->addWidget(frame);
  connect(editor_, &QPlainTextEdit::textChanged, this,
          [this] { window_.setTestText(editor_->toPlainText().toStdString()); });

  status_ = textLabel(this, "voice.onboarding.trialStatus", voiceFont(VoiceTextStyle::callout, QFont::Medium),
                      VoiceColor::secondary);
  column->addWidget(status_);

  auto* result = new VoiceOnboardingBox(12, this);
  result->setObjectName("voice.onboarding.resultCard");
  result->setFill(voiceQuaternaryFill(0.45));
  auto* resultColumn = new QVBoxLayout(result);
  resultColumn->setContentsMargins(12, 12, 12, 12);
  resultColumn->setSpacing(10);
  resultText_ = textLabel(result, "voice.onboarding.resultText", voiceFont(VoiceTextStyle::callout),
                          VoiceColor::secondary);
  resultText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  resultColumn->addWidget(resultText_);
  copy_ = new QPushButton(result);
  copy_->setObjectName("voice.onboarding.copyResult");
  copy_->setAutoDefault(false);
  connect(copy_, &QPushButton::clicked, this, [m] { m->copyReadyText(); });
  resultColumn->addWidget(copy_, 0, Qt::AlignLeft);
  resultCard_ = result;
  column->addWidget(result);

  column->addWidget(new VoiceOnboardingTrustCalloutView(step.trustCallout, this));

  auto* help = new VoiceOnboardingBox(12, this);
  auto* helpColumn = new QVBoxLayout(help);
  helpColumn->setContentsMargins(14, 14, 14, 14);
  helpColumn->setSpacing(0);
  disclosure_ = new QToolButton(help);
  disclosure_->setObjectName("voice.onboarding.compatibilityHelp");
  disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  disclosure_->setAutoRaise(true);
  disclosure_->setCheckable(true);
  disclosure_->setFont(voiceFont(VoiceTextStyle::callout, QFont::Medium));
  disclosure_->setText(toQString(step.compatibilityHelpTitle));
  connect(disclosure_, &QToolButton::toggled, this, [this](bool open) { window_.setShowsCompatibilityHelp(open); });
  helpColumn->addWidget(disclosure_, 0, Qt::AlignLeft);
  auto* helpBody = new QWidget(help);
  auto* helpBodyColumn = new QVBoxLayout(helpBody);
  helpBodyColumn->setContentsMargins(0, 8, 0, 0);
  compatibility_ = new VoiceOnboardingCompatibilityRowView(model_, helpBody);
  helpBodyColumn->addWidget(compatibility_);
  helpColumn->addWidget(helpBody);
  column->addWidget(help);
  // Where terminals and browsers have no other route, the offer starts open.
  if (model_.inputMethodServesTerminals() &&
      model_.inputCompatibilityState() != InputMethodCompatibilityService::State::ready) {
    window_.setShowsCompatibilityHelp(true);
  }
  column->addStretch(1);
  refresh();
}

void VoiceOnboardingTrialStepView::refresh() {
  const bool done = window_.onboarding().didCompleteFirstVoiceInput();
  const auto step = VoiceOnboardingTrialStep::make(window_.inputs(), window_.testText(), done);
  readinessCard_->setVisible(step.readinessCard.has_value());
  if (step.readinessCard) {
    showLabel(readinessTitle_, step.readinessCard->title);
    readinessTitle_->setAccessibleName(toQString(step.readinessCard->title.text));
    recovery_->setText(buttonText(toQString(step.readinessCard->actionTitle)));
    recovery_->setEnabled(step.readinessCard->isActionEnabled);
  }
  speech_->display(step.preflightState, window_.inputs().isBusy);
  engine_->setText(toQString(step.engineTitle));
  changeModel_->setText(buttonText(toQString(step.changeModelTitle)));
  changeModel_->setEnabled(step.isChangeModelEnabled);
  instruction_->setText(toQString(step.instruction));
  showLabel(example_, step.example);
  // The text arrives from the editor itself or from a new step content; never write it back
  // while it is the same, so the caret stays where the user or the insertion left it.
  if (editor_->toPlainText().toStdString() != window_.testText()) {
    const QSignalBlocker quiet(editor_);
    editor_->setPlainText(toQString(window_.testText()));
  }
  static_cast<OutlinedBox*>(editorFrame_)
      ->setStroke(step.editorBorderIsGreen ? voiceColor(VoiceColor::green, 0.35) : voiceColor(VoiceColor::primary, 0.10));
  showLabel(status_, step.status);
  status_->setAccessibleName(toQString(step.status.text));
  // The success is read as selected, in the user's language (a label has no selected state).
  status_->setAccessibleDescription(step.statusIsSelected ? toQString(VoiceL10n::format("selected")) : QString());
  resultCard_->setVisible(step.resultCard.has_value());
  if (step.resultCard) {
    resultText_->setText(toQString(step.resultCard->detail));
    copy_->setVisible(step.resultCard->copyTitle.has_value());
    copy_->setText(buttonText(toQString(step.resultCard->copyTitle.value_or(""))));
  }
  disclosure_->setText(toQString(step.compatibilityHelpTitle));
  const bool open = window_.showsCompatibilityHelp();
  disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  if (disclosure_->isChecked() != open) {
    const QSignalBlocker quiet(disclosure_);
    disclosure_->setChecked(open);
  }
  compatibility_->parentWidget()->setVisible(open);
  compatibility_->refresh();
}

// Ready step.

namespace {

// The brand mark with the green check over its bottom-trailing corner.
class ReadyMark final : public QWidget {
 public:
  explicit ReadyMark(QWidget* parent) : QWidget(parent) {
    setFixedSize(82 + 10, 82 + 6);
    auto* mark = new VoiceBrandMark(82, this);
    mark->move(0, 0);
    hideFromAccessibility(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(width() - 32, height() - 32, 30, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Window));
    p.drawEllipse(badge.adjusted(-2, -2, 2, 2));
    p.setBrush(voiceColor(VoiceColor::green));
    p.drawEllipse(badge);
    QPen pen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = badge.center();
    p.drawPolyline(QPolygonF{c + QPointF(-7, 0), c + QPointF(-2, 5), c + QPointF(7, -5)});
  }
};

}  // namespace

VoiceOnboardingReadyStepView::VoiceOnboardingReadyStepView(const VoiceOnboardingWindowModel& window, QWidget* parent)
    : QWidget(parent), window_(window) {
  setObjectName("voice.onboarding.step.ready");
  const auto step = VoiceOnboardingReadyStep::make(window_.inputs());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(20);

  auto* hero = new QWidget(this);
  hero->setObjectName("voice.onboarding.readyHero");
  auto* heroColumn = new QVBoxLayout(hero);
  heroColumn->setContentsMargins(0, 0, 0, 0);
  heroColumn->setSpacing(14);
  heroColumn->addWidget(new ReadyMark(hero), 0, Qt::AlignHCenter);
  auto* title = textLabel(hero, nullptr, voiceFont(VoiceTextStyle::title3, QFont::DemiBold), VoiceColor::primary);
  title->setAlignment(Qt::AlignHCenter);
  title->setText(toQString(step.heroTitle));
  heroColumn->addWidget(title);
  summary_ = textLabel(hero, "voice.onboarding.readySummary", voiceFont(VoiceTextStyle::callout),
                       VoiceColor::secondary);
  summary_->setAlignment(Qt::AlignHCenter);
  heroColumn->addWidget(summary_);
  column->addWidget(hero);

  auto* cards = new AdaptiveRow(12, 12, Qt::AlignTop, this);
  dictationCard_ = new VoiceOnboardingModeCardView(step.dictationCard, cards);
  conductorCard_ = new VoiceOnboardingModeCardView(step.conductorCard, cards);
  cards->addWidget(dictationCard_);
  cards->addWidget(conductorCard_);
  column->addWidget(cards);

  auto* note = new VoiceOnboardingBox(14, this);
  note->setObjectName("voice.onboarding.menuBarNote");
  auto* noteRow = new QHBoxLayout(note);
  noteRow->setContentsMargins(16, 16, 16, 16);
  noteRow->setSpacing(12);
  auto* icon = new QLabel(voiceSymbolGlyph(step.menuBarSymbol), note);
  icon->setFont(voiceFont(VoiceTextStyle::title3, QFont::DemiBold));
  setTextColor(icon, VoiceColor::accent);
  hideFromAccessibility(icon);
  noteRow->addWidget(icon, 0, Qt::AlignTop);
  auto* noteTexts = new QVBoxLayout;
  noteTexts->setSpacing(3);
  auto* noteTitle = textLabel(note, nullptr, voiceFont(VoiceTextStyle::headline), VoiceColor::primary);
  noteTitle->setText(toQString(step.menuBarTitle));
  noteTexts->addWidget(noteTitle);
  auto* noteDetail = textLabel(note, nullptr, voiceFont(VoiceTextStyle::callout), VoiceColor::secondary);
  noteDetail->setText(toQString(step.menuBarDetail));
  noteTexts->addWidget(noteDetail);
  noteRow->addLayout(noteTexts, 1);
  column->addWidget(note);
  column->addStretch(1);
  refresh();
  combineForAccessibility(hero, toQString(step.heroTitle + " " + step.summary));
}

void VoiceOnboardingReadyStepView::refresh() {
  const auto step = VoiceOnboardingReadyStep::make(window_.inputs());
  summary_->setText(toQString(step.summary));
  dictationCard_->display(step.dictationCard);
  conductorCard_->display(step.conductorCard);
}

}  // namespace kiv
