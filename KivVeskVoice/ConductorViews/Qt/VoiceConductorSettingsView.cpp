#include "KivVeskVoice/ConductorViews/Qt/VoiceConductorSettingsView.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

using Model = VoiceConductorSettingsModel;

// A card of the pane: a rounded rectangle with its own fill and, when given, a border.
class SettingsCard final : public QWidget {
 public:
  SettingsCard(const char* name, QColor fill, QColor border, double radius, QWidget* parent)
      : QWidget(parent), fill_(fill), border_(border), radius_(radius) {
    setObjectName(name);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, fill_, border_);
  }

 private:
  QColor fill_;
  QColor border_;
  double radius_;
};

// The built-in actions, as many columns of at least 145 points as the width holds.
class AdaptiveGrid final : public QWidget {
 public:
  explicit AdaptiveGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(8);
  }
  void add(QWidget* item) {
    items_.push_back(item);
    arrange(columnsFor(width()));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int columns = columnsFor(event->size().width());
    if (columns != columns_) arrange(columns);
  }

 private:
  static int columnsFor(int width) { return std::max(1, (width + 8) / (145 + 8)); }
  void arrange(int columns) {
    columns_ = columns;
    for (auto* item : items_) grid_->removeWidget(item);
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < items_.size(); ++i)
      grid_->addWidget(items_[i], int(i) / columns, int(i) % columns);
    for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
  }

  QGridLayout* grid_;
  std::vector<QWidget*> items_;
  int columns_ = 0;
};

QVBoxLayout* cardColumn(QWidget* card, int spacing, int padding = 16) {
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(spacing);
  return column;
}

QColor regularMaterial() { return voiceColor(VoiceColor::primary, 0.035); }

QLabel* labelOf(QWidget* parent, const char* name, const VoiceLabelModel& model, const QFont& font, bool wraps) {
  return makePlainLabel(parent, name, labelText(model), font, model.color, wraps);
}

// A small capsule badge.
QLabel* badgeLabel(QWidget* parent, const char* name, const std::string& text, VoiceColor color) {
  auto* badge = makePlainLabel(parent, name, toQString(text), voiceFont(VoiceTextStyle::caption2, QFont::DemiBold),
                               color, false);
  badge->setContentsMargins(8, 4, 8, 4);
  badge->setStyleSheet(
      QStringLiteral("QLabel { background: %1; border-radius: 9px; }").arg(voiceColor(color, 0.1).name(QColor::HexArgb)));
  return badge;
}

QPushButton* settingsButton(QWidget* parent, const char* name, const Model::Button& model) {
  auto* b = new QPushButton(voiceLabelText(model.systemImage, buttonText(toQString(model.title))), parent);
  b->setObjectName(name);
  // Return in a field registers nothing.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

VoiceConductorSettingsView::VoiceConductorSettingsView(ConductorCoordinator& coordinator, bool isBusy,
                                                       Workspace& workspace, QWidget* parent)
    : QScrollArea(parent), settings_(coordinator, isBusy, workspace) {
  setObjectName("conductor.settings");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  const auto m = settings_.model();
  column->addWidget(buildHeader(content, m));
  column->addWidget(buildImmediateActionsCard(content, m));
  column->addWidget(buildBuiltInActionsCard(content, m));
  column->addWidget(buildRegistrationCard(content, m));
  column->addWidget(buildRoutinesCard(content, m));
  column->addWidget(buildAdvancedEditor(content, m));
  column->addStretch(1);
  setWidget(content);
  coordinatorChanges_ = coordinator.changed.connect([this](ConductorCoordinator::Property) {
    if (!changing_) scheduleRender();
  });
  render();
}

VoiceConductorSettingsView::~VoiceConductorSettingsView() { coordinatorChanges_.disconnect(); }

template <class Action>
void VoiceConductorSettingsView::change(Action&& action) {
  // One redraw for all the coordinator's emissions of this change.
  changing_ = true;
  action();
  changing_ = false;
  render();
}

void VoiceConductorSettingsView::scheduleRender() {
  if (renderPending_) return;
  renderPending_ = true;
  QMetaObject::invokeMethod(this, [this] {
    renderPending_ = false;
    render();
  }, Qt::QueuedConnection);
}

void VoiceConductorSettingsView::setIsBusy(bool isBusy) {
  settings_.setIsBusy(isBusy);
  render();
}

QPushButton* VoiceConductorSettingsView::segment(ConductorRoutineInputMode mode) const {
  return segments_.at(mode == ConductorRoutineInputMode::none ? 0 : 1);
}

QWidget* VoiceConductorSettingsView::buildHeader(QWidget* parent, const Model& m) {
  auto* header = new QWidget(parent);
  auto* column = cardColumn(header, 5, 0);
  auto* title = makePlainLabel(header, "conductor.header.title", toQString(m.header.title),
                               voiceFont(VoiceTextStyle::title2, QFont::DemiBold), VoiceColor::primary, true);
  markAsHeading(title);
  column->addWidget(title);
  column->addWidget(makePlainLabel(header, "conductor.header.subtitle", toQString(m.header.subtitle),
                                   voiceFont(VoiceTextStyle::callout), VoiceColor::secondary, true));
  return header;
}

QWidget* VoiceConductorSettingsView::buildImmediateActionsCard(QWidget* parent, const Model& m) {
  const auto& card = m.immediateActions;
  auto* box = new SettingsCard("conductor.immediateActions", voiceColor(VoiceColor::accent, 0.08), Qt::transparent, 14,
                               parent);
  auto* column = cardColumn(box, 10);
  auto* heading = labelOf(box, "conductor.immediateActions.heading", card.heading,
                          voiceFont(VoiceTextStyle::headline), false);
  markAsHeading(heading);
  column->addWidget(heading);
  toggle_ = new QCheckBox(buttonText(toQString(card.toggleTitle)), box);
  toggle_->setObjectName("conductor.immediateActions.toggle");
  connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
    if (rendering_) return;
    // The coordinator may keep its value: the redraw shows what it holds.
    change([&] { settings_.setImmediateActionsEnabled(on); });
  });
  column->addWidget(toggle_);
  stateSentence_ = makePlainLabel(box, "conductor.immediateActions.state", {}, voiceFont(VoiceTextStyle::callout),
                                  VoiceColor::secondary, true);
  column->addWidget(stateSentence_);
  column->addWidget(makePlainLabel(box, "conductor.immediateActions.note", toQString(card.note),
                                   voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true));
  auto* pills = new QHBoxLayout;
  pills->setSpacing(8);
  for (const auto& pill : card.pills) pills->addWidget(new ConductorTrustPillView(pill, box));
  pills->addStretch(1);
  column->addLayout(pills);
  return box;
}

QWidget* VoiceConductorSettingsView::buildBuiltInActionsCard(QWidget* parent, const Model& m) {
  const auto& card = m.builtInActions;
  auto* box = new SettingsCard("conductor.builtInActions", regularMaterial(), Qt::transparent, 14, parent);
  auto* column = cardColumn(box, 10);
  auto* heading = new QHBoxLayout;
  builtInHeading_ = labelOf(box, "conductor.builtInActions.heading", card.heading, voiceFont(VoiceTextStyle::headline),
                            false);
  markAsHeading(builtInHeading_);
  heading->addWidget(builtInHeading_);
  heading->addStretch(1);
  builtInSummary_ = makePlainLabel(box, "conductor.builtInActions.summary", toQString(card.summary),
                                   voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, false);
  heading->addWidget(builtInSummary_);
  column->addLayout(heading);
  column->addWidget(makePlainLabel(box, "conductor.builtInActions.description", toQString(card.description),
                                   voiceFont(VoiceTextStyle::callout), VoiceColor::secondary, true));
  auto* grid = new AdaptiveGrid(box);
  for (const auto& row : card.rows) {
    auto* view = new ConductorBuiltInActionRowView(row, grid);
    builtInRows_.push_back(view);
    grid->add(view);
  }
  column->addWidget(grid);
  column->addWidget(labelOf(box, "conductor.builtInActions.footer", card.footer, voiceFont(VoiceTextStyle::caption),
                            true));
  return box;
}

QWidget* VoiceConductorSettingsView::buildRegistrationCard(QWidget* parent, const Model& m) {
  const auto& card = m.registration;
  auto* box = new SettingsCard("conductor.registration", regularMaterial(), voiceColor(VoiceColor::orange, 0.14), 14,
                               parent);
  auto* column = cardColumn(box, 14);
  auto* heading = new QHBoxLayout;
  auto* title = labelOf(box, "conductor.registration.heading", card.heading, voiceFont(VoiceTextStyle::headline), false);
  markAsHeading(title);
  heading->addWidget(title);
  heading->addStretch(1);
  heading->addWidget(badgeLabel(box, "conductor.registration.badge", card.badge, VoiceColor::orange));
  column->addLayout(heading);

  auto* steps = new QVBoxLayout;
  steps->setSpacing(7);
  for (const auto& step : card.steps) steps->addWidget(new ConductorInstructionStepView(step, box));
  column->addLayout(steps);

  // The two fields: never disabled, so a routine can be prepared while a dictation runs.
  auto field = [&](const Model::TextField& model, const char* name, QLineEdit*& edit,
                   std::string VoiceConductorSettings::State::*member) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(5);
    auto* caption = makePlainLabel(box, "conductor.registration.caption", toQString(model.caption),
                                   voiceFont(VoiceTextStyle::caption, QFont::Medium), VoiceColor::primary, false);
    stack->addWidget(caption);
    edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setPlaceholderText(toQString(model.placeholder));
    edit->setAccessibleName(toQString(model.caption));
    edit->setAccessibleDescription(toQString(model.accessibilityHint));
    caption->setBuddy(edit);
    connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
      settings_.state().*member = utf8(text);
      render();
    });
    stack->addWidget(edit);
    return stack;
  };
  auto* fields = new QHBoxLayout;
  fields->setSpacing(10);
  fields->addLayout(field(card.phrase, "conductor.registration.phrase", phrase_,
                          &VoiceConductorSettings::State::spokenPhrase),
                    1);
  auto* arrow = new QLabel(voiceSymbolGlyph("arrow.right"), box);
  arrow->setContentsMargins(0, 27, 0, 0);
  setTextColor(arrow, VoiceColor::secondary, 0.5);
  hideFromAccessibility(arrow);
  fields->addWidget(arrow, 0, Qt::AlignTop);
  fields->addLayout(field(card.name, "conductor.registration.name", name_, &VoiceConductorSettings::State::shortcutName),
                    1);
  column->addLayout(fields);

  auto* input = new QVBoxLayout;
  input->setSpacing(7);
  input->addWidget(makePlainLabel(box, "conductor.registration.inputCaption", toQString(card.inputCaption),
                                  voiceFont(VoiceTextStyle::caption, QFont::Medium), VoiceColor::primary, false));
  auto* picker = new QWidget(box);
  picker->setObjectName("conductor.registration.inputMode");
  picker->setAccessibleName(toQString(card.inputCaption));
  auto* segments = new QHBoxLayout(picker);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (const auto& segment : card.segments) {
    auto* b = new QPushButton(buttonText(toQString(segment.title)), picker);
    b->setObjectName(toQString("conductor.registration.inputMode." + std::string(rawValue(segment.mode))));
    b->setCheckable(true);
    b->setAutoDefault(false);
    group->addButton(b);
    segments->addWidget(b);
    segments_.push_back(b);
    connect(b, &QPushButton::clicked, this, [this, mode = segment.mode] {
      settings_.state().inputMode = mode;
      render();
    });
  }
  segments->addStretch(1);
  input->addWidget(picker);
  contextNotice_ = makePlainLabel(box, "conductor.registration.contextNotice", {}, voiceFont(VoiceTextStyle::caption),
                                  VoiceColor::secondary, true);
  input->addWidget(contextNotice_);
  column->addLayout(input);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  add_ = settingsButton(box, "conductor.registration.add", card.addButton);
  QPalette prominent = add_->palette();
  prominent.setColor(QPalette::Button, voiceColor(VoiceColor::accent));
  prominent.setColor(QPalette::ButtonText, Qt::white);
  add_->setPalette(prominent);
  connect(add_, &QPushButton::clicked, this, [this] { change([this] { registerRoutine(); }); });
  openShortcuts_ = settingsButton(box, "conductor.registration.openShortcuts", card.openShortcutsButton);
  connect(openShortcuts_, &QPushButton::clicked, this, [this] {
    settings_.openShortcuts();
    render();
  });
  buttons->addWidget(add_);
  buttons->addWidget(openShortcuts_);
  buttons->addStretch(1);
  column->addLayout(buttons);

  feedback_ = makePlainLabel(box, "conductor.registration.feedback", {},
                             voiceFont(VoiceTextStyle::caption, QFont::Medium), VoiceColor::green, true);
  column->addWidget(feedback_);
  storageNotice_ = makePlainLabel(box, "conductor.registration.storageNotice", {}, voiceFont(VoiceTextStyle::caption),
                                  VoiceColor::secondary, true);
  column->addWidget(storageNotice_);
  return box;
}

QWidget* VoiceConductorSettingsView::buildRoutinesCard(QWidget* parent, const Model& m) {
  const auto& card = m.routines;
  auto* box = new SettingsCard("conductor.routines", regularMaterial(), Qt::transparent, 14, parent);
  auto* column = cardColumn(box, 12);
  auto* heading = new QHBoxLayout;
  auto* title = labelOf(box, "conductor.routines.heading", card.heading, voiceFont(VoiceTextStyle::headline), false);
  markAsHeading(title);
  heading->addWidget(title);
  heading->addStretch(1);
  routineCount_ = makePlainLabel(box, "conductor.routines.count", {}, voiceFont(VoiceTextStyle::caption),
                                 VoiceColor::secondary, false);
  heading->addWidget(routineCount_);
  column->addLayout(heading);

  rowsBox_ = new QWidget(box);
  rowsLayout_ = new QVBoxLayout(rowsBox_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(12);
  column->addWidget(rowsBox_);

  emptyState_ = new QWidget(box);
  emptyState_->setObjectName("conductor.routines.empty");
  auto* empty = new QHBoxLayout(emptyState_);
  empty->setContentsMargins(0, 4, 0, 4);
  empty->setSpacing(10);
  auto* tray = new QLabel(voiceSymbolGlyph("tray"), emptyState_);
  setTextColor(tray, VoiceColor::secondary);
  hideFromAccessibility(tray);
  empty->addWidget(tray, 0, Qt::AlignVCenter);
  auto* emptyTexts = new QVBoxLayout;
  emptyTexts->setSpacing(2);
  emptyTexts->addWidget(makePlainLabel(emptyState_, "conductor.routines.empty.title", {},
                                       voiceFont(VoiceTextStyle::callout, QFont::Medium), VoiceColor::primary, true));
  emptyTexts->addWidget(makePlainLabel(emptyState_, "conductor.routines.empty.detail", {},
                                       voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true));
  empty->addLayout(emptyTexts, 1);
  column->addWidget(emptyState_);

  warning_ = makePlainLabel(box, "conductor.routines.warning", {}, voiceFont(VoiceTextStyle::caption),
                            VoiceColor::orange, true);
  column->addWidget(warning_);
  return box;
}

QWidget* VoiceConductorSettingsView::buildAdvancedEditor(QWidget* parent, const Model& m) {
  const auto& editor = m.advancedEditor;
  auto* box = new SettingsCard("conductor.advanced", voiceQuaternaryFill(0.35), Qt::transparent, 12, parent);
  auto* column = cardColumn(box, 0, 14);
  // The disclosure is never disabled: the rules can always be read.
  disclosure_ = new QToolButton(box);
  disclosure_->setObjectName("conductor.advanced.disclosure");
  disclosure_->setCheckable(true);
  disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  disclosure_->setAutoRaise(true);
  disclosure_->setText(voiceLabelText(editor.disclosure.systemImage, toQString(editor.disclosure.text)));
  disclosure_->setFont(voiceFont(VoiceTextStyle::callout, QFont::Medium));
  connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
    if (rendering_) return;
    settings_.state().showsAdvancedEditor = open;
    render();
  });
  column->addWidget(disclosure_);
  editor_ = new VoiceTextPreferenceSection(editor.section, VoiceColor::orange, [this](std::string text) {
    // A refused edit leaves the old text, which the redraw puts back into the editor.
    change([&] { settings_.setShortcutNamesText(std::move(text)); });
  }, box);
  editor_->setContentsMargins(0, 10, 0, 0);
  column->addWidget(editor_);
  return box;
}

void VoiceConductorSettingsView::render() {
  if (rendering_) return;
  rendering_ = true;
  const auto m = settings_.model();

  toggle_->setChecked(m.immediateActions.isOn);
  toggle_->setEnabled(m.immediateActions.toggleIsEnabled);
  stateSentence_->setText(toQString(m.immediateActions.stateSentence));

  if (m.builtInActions.heading != shown_.builtInActions.heading) showLabel(builtInHeading_, m.builtInActions.heading);
  builtInSummary_->setText(toQString(m.builtInActions.summary));

  const auto& r = m.registration;
  // Only text the form did not type itself is written back, so the cursor stays where it is.
  if (utf8(phrase_->text()) != r.phrase.text) phrase_->setText(toQString(r.phrase.text));
  if (utf8(name_->text()) != r.name.text) name_->setText(toQString(r.name.text));
  for (std::size_t i = 0; i < segments_.size() && i < r.segments.size(); ++i)
    segments_[i]->setChecked(r.segments[i].mode == r.inputMode);
  contextNotice_->setVisible(r.contextNotice.has_value());
  if (r.contextNotice) showLabel(contextNotice_, *r.contextNotice);
  add_->setEnabled(r.addButton.isEnabled);
  openShortcuts_->setEnabled(r.openShortcutsButton.isEnabled);
  feedback_->setVisible(r.feedback.has_value());
  if (r.feedback) showLabel(feedback_, *r.feedback);
  showLabel(storageNotice_, r.storageNotice);

  routineCount_->setText(toQString(m.routines.count));
  renderRoutineRows(m.routines);
  emptyState_->setVisible(m.routines.emptyState.has_value());
  if (m.routines.emptyState) {
    emptyState_->findChild<QLabel*>("conductor.routines.empty.title")->setText(toQString(m.routines.emptyState->title));
    emptyState_->findChild<QLabel*>("conductor.routines.empty.detail")
        ->setText(toQString(m.routines.emptyState->detail));
  }
  warning_->setVisible(m.routines.warning.has_value());
  if (m.routines.warning) showLabel(warning_, *m.routines.warning);

  disclosure_->setChecked(m.advancedEditor.isExpanded);
  disclosure_->setArrowType(m.advancedEditor.isExpanded ? Qt::DownArrow : Qt::RightArrow);
  editor_->setVisible(m.advancedEditor.isExpanded);
  editor_->render(m.advancedEditor.text, m.advancedEditor.isDisabled);

  shown_ = m;
  rendering_ = false;
  renderAlerts(m);
}

void VoiceConductorSettingsView::renderRoutineRows(const Model::RoutinesCard& card) {
  if (rowsBuilt_ && card.voiceRows == shown_.routines.voiceRows && card.contextRows == shown_.routines.contextRows)
    return;
  rowsBuilt_ = true;
  // Rows may go from inside their own button's click: they are deleted later.
  for (QWidget* row : routineRows_) {
    rowsLayout_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  for (QWidget* row : contextRows_) {
    rowsLayout_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  routineRows_.clear();
  contextRows_.clear();
  for (const auto& row : card.voiceRows) {
    auto* view = new ConductorRoutineRowView(row, [this, routine = row.routine] {
      settings_.requestRemoval(routine);
      render();
    }, rowsBox_);
    rowsLayout_->addWidget(view);
    routineRows_.push_back(view);
  }
  for (const auto& row : card.contextRows) {
    auto* view = new ConductorContextRoutineRowView(row, [this, routine = row.routine] {
      settings_.requestRemoval(routine);
      render();
    }, rowsBox_);
    rowsLayout_->addWidget(view);
    contextRows_.push_back(view);
  }
  rowsBox_->setVisible(!card.voiceRows.empty() || !card.contextRows.empty());
}

void VoiceConductorSettingsView::renderAlerts(const Model& m) {
  // One alert per kind of routine, open while its routine is pending; any way it closes clears
  // the pending routine, and only "Remove" asks the coordinator first.
  auto present = [this](QMessageBox*& box, const std::optional<Model::Alert>& alert, const char* name,
                        std::function<void()> remove, std::function<void()> dismiss) {
    if (!alert) {
      if (box) {
        auto* closing = box;
        box = nullptr;
        closing->hide();
        closing->deleteLater();
      }
      return;
    }
    if (box) return;
    box = new QMessageBox(QMessageBox::Warning, toQString(alert->title), toQString(alert->title), QMessageBox::NoButton,
                          this);
    box->setObjectName(name);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(toQString(alert->message));
    auto* removeButton = box->addButton(buttonText(toQString(alert->removeTitle)), QMessageBox::DestructiveRole);
    removeButton->setObjectName("conductor.alert.remove");
    auto* cancelButton = box->addButton(buttonText(toQString(alert->cancelTitle)), QMessageBox::RejectRole);
    cancelButton->setObjectName("conductor.alert.cancel");
    box->setDefaultButton(cancelButton);
    box->setEscapeButton(cancelButton);
    QObject::connect(box, &QMessageBox::buttonClicked, this,
                     [this, removeButton, remove = std::move(remove)](QAbstractButton* clicked) {
                       change([&] {
                         if (clicked == removeButton) remove();
                       });
                     });
    QObject::connect(box, &QMessageBox::finished, this, [this, dismiss = std::move(dismiss)] {
      dismiss();
      render();
    });
    widenToTitle(box);
    box->open();
  };
  present(removalAlert_, m.removalAlert, "conductor.removalAlert", [this] { settings_.confirmRemoval(); },
          [this] { settings_.setRemovalAlertIsPresented(false); });
  present(contextRemovalAlert_, m.contextRemovalAlert, "conductor.contextRemovalAlert",
          [this] { settings_.confirmContextRemoval(); }, [this] { settings_.setContextRemovalAlertIsPresented(false); });
}

void VoiceConductorSettingsView::registerRoutine() {
  // The widgets hold the real focus; the pane only says where it moves.
  settings_.state().focusedField.reset();
  settings_.registerRoutine();
  if (settings_.state().focusedField == VoiceConductorSettings::RegistrationField::spokenPhrase)
    phrase_->setFocus(Qt::OtherFocusReason);
}

}  // namespace kiv
