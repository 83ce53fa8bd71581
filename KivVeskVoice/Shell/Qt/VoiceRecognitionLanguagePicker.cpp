#include "KivVeskVoice/Shell/Qt/VoiceRecognitionLanguagePicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kiv {

namespace {

namespace Texts = VoiceRecognitionLanguagePickerTexts;
namespace Ids = VoiceRecognitionLanguagePickerIdentifiers;

QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont scaledFont(const QFont& base, double factor, bool bold = false) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * factor);
  font.setBold(bold);
  return font;
}

// A caption line: smaller, wrapping, and in the secondary colour when asked.
QLabel* captionLabel(QWidget* parent, bool secondary) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setFont(scaledFont(parent->font(), 0.85));
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// The fixed-language button: its label is the language name with an up-down chevron, and
// assistive technology reads "Recognition language" with the name as its value.
class LanguageButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;
  void setLanguageName(const QString& name) {
    languageName_ = name;
    setText(name + QStringLiteral("  \u2195"));
  }
  const QString& languageName() const { return languageName_; }

 private:
  QString languageName_;
};

class LanguageButtonAccessible final : public QAccessibleWidget {
 public:
  explicit LanguageButtonAccessible(LanguageButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
  QString text(QAccessible::Text t) const override {
    auto* button = static_cast<LanguageButton*>(widget());
    if (t == QAccessible::Value) return button->languageName();
    if (t == QAccessible::Name) return button->accessibleName();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction()) static_cast<LanguageButton*>(widget())->click();
  }
};

void installLanguageButtonAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      if (auto* button = dynamic_cast<LanguageButton*>(object)) return new LanguageButtonAccessible(button);
      return nullptr;
    });
    return true;
  }();
  (void)installed;
}

// One row: the name, the name in its own language under it, the check mark at the end;
// padded by 8.
class LanguageRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kPadding = 8;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    QFontMetrics name(option.font);
    QFontMetrics caption(scaledFont(option.font, 0.85));
    return {option.rect.width(), kPadding + name.height() + 2 + caption.height() + kPadding};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const bool enabled = option.state & QStyle::State_Enabled;
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    if (option.state & QStyle::State_MouseOver && enabled)
      painter->fillRect(option.rect, option.palette.color(QPalette::Active, QPalette::AlternateBase));
    QRect content = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    QFont captionFont = scaledFont(option.font, 0.85);
    QFontMetrics nameMetrics(option.font);
    QFontMetrics captionMetrics(captionFont);
    const QString check = QStringLiteral("\u2713");
    const int checkWidth = nameMetrics.horizontalAdvance(check);
    const int textWidth = content.width() - checkWidth - 8;
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->drawText(QRect(content.left(), content.top(), textWidth, nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(captionFont);
    painter->setPen(option.palette.color(group, QPalette::PlaceholderText));
    painter->drawText(
        QRect(content.left(), content.top() + nameMetrics.height() + 2, textWidth, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(index.data(VoiceRecognitionLanguageListModel::NativeNameRole).toString(),
                                  Qt::ElideRight, textWidth));
    if (index.data(VoiceRecognitionLanguageListModel::ChosenRole).toBool()) {
      painter->setFont(option.font);
      painter->setPen(option.palette.color(group, QPalette::Highlight));
      painter->drawText(content, Qt::AlignRight | Qt::AlignVCenter, check);
    }
    painter->restore();
  }
};

}  // namespace

VoiceRecognitionLanguageValues recognitionLanguageValues(const VoiceAppControlling& model) {
  VoiceRecognitionLanguageValues v;
  v.inputLanguageMode = model.inputLanguageMode();
  v.selectedLanguageIdentifier = model.selectedLanguageIdentifier();
  v.preferredInputLanguages = model.preferredInputLanguages();
  v.currentLanguageName = model.currentLanguageName();
  v.detectedInputLanguageIdentifier = model.detectedInputLanguageIdentifier();
  v.detectedLanguageNeedsReview = model.detectedLanguageNeedsReview();
  v.recognitionLanguageGuidance = model.recognitionLanguageGuidance();
  v.isBusy = model.isBusy();
  v.nativeASRIsWorking = model.nativeASRIsWorking();
  v.nativeASRSelection = model.nativeASRSelection();
  return v;
}

// The list's rows.

VoiceRecognitionLanguageListModel::VoiceRecognitionLanguageListModel(VoiceRecognitionLanguagePicker& picker)
    : QAbstractListModel(nullptr), picker_(picker) {}

void VoiceRecognitionLanguageListModel::reload() {
  beginResetModel();
  rows_ = picker_.state().filteredOptions();
  endResetModel();
}

void VoiceRecognitionLanguageListModel::refreshMarks() {
  if (rows_.empty()) return;
  Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

std::optional<int> VoiceRecognitionLanguageListModel::row(std::string_view id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->id == id) return static_cast<int>(i);
  return std::nullopt;
}

int VoiceRecognitionLanguageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant VoiceRecognitionLanguageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const VoiceLocaleOption& option = *rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return q(option.localizedName(picker_.state().currentLocaleIdentifier()));
    case NativeNameRole:
    case Qt::AccessibleDescriptionRole:
      return q(option.name(option.id));
    case ChosenRole:
      return picker_.state().isSelected(option, picker_.values());
    case IdentifierRole:
      return q(Ids::row(option));
    default:
      return {};
  }
}

Qt::ItemFlags VoiceRecognitionLanguageListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return Qt::NoItemFlags;
  const VoiceLocaleOption& option = *rows_[static_cast<std::size_t>(index.row())];
  if (picker_.state().isRowDisabled(option, picker_.values())) return Qt::ItemNeverHasChildren;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The chooser.

VoiceRecognitionLanguageChooser::VoiceRecognitionLanguageChooser(VoiceRecognitionLanguagePicker& picker)
    : QFrame(&picker, Qt::Tool | Qt::FramelessWindowHint), picker_(picker) {
  setFrameShape(QFrame::StyledPanel);
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(12);
  column->setContentsMargins(16, 16, 16, 16);

  title_ = new QLabel(this);
  title_->setFont(scaledFont(font(), 1.0, true));
  column->addWidget(title_);

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(q(Texts::searchPlaceholder()));
  search_->setObjectName(q(Ids::search));
  search_->setAccessibleName(q(Texts::searchPlaceholder()));
  search_->setClearButtonEnabled(true);
  column->addWidget(search_);
  QObject::connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { queryChanged(text); });
  // Return in the search field is its submit, never the Done button.
  search_->installEventFilter(this);

  rows_ = new VoiceRecognitionLanguageListModel(picker_);
  rows_->setParent(this);
  list_ = new QListView(this);
  list_->setModel(rows_);
  list_->setItemDelegate(new LanguageRowDelegate(list_));
  list_->setUniformItemSizes(true);
  // The chosen rows are the view's selection; a change of it by the user is a choice.
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMouseTracking(true);
  list_->setSpacing(1);
  list_->setAccessibleName(q(picker_.state().chooserTitle()));
  column->addWidget(list_, 1);
  QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this](const QItemSelection& selected, const QItemSelection& deselected) {
                     rowsToggled(selected, deselected);
                   });

  noMatch_ = new QLabel(q(Texts::noMatch()), list_->viewport());
  noMatch_->setForegroundRole(QPalette::PlaceholderText);
  noMatch_->setAlignment(Qt::AlignCenter);
  noMatch_->hide();

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  column->addWidget(divider);

  done_ = new QPushButton(q(Texts::done()), this);
  done_->setDefault(true);
  done_->setAutoDefault(false);
  column->addWidget(done_, 0, Qt::AlignLeft);
  QObject::connect(done_, &QPushButton::clicked, this, [this] { close(); });

  auto* footnote = captionLabel(this, true);
  footnote->setText(q(Texts::footnote()));
  column->addWidget(footnote);
}

void VoiceRecognitionLanguageChooser::present(QWidget* anchor) {
  auto& state = picker_.state();
  title_->setText(q(state.chooserTitle()));
  list_->setAccessibleName(title_->text());
  // The window, too, is named for a screen reader, which lists the program's windows.
  setWindowTitle(title_->text());
  done_->setVisible(state.showsDoneButton());
  search_->setText(q(state.query()));
  rows_->reload();
  refreshRows();
  // Below the button, kept on its screen.
  QPoint place = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (QScreen* screen = anchor->screen()) {
    QRect area = screen->availableGeometry();
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - kWidth)));
    place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - kHeight)));
  }
  move(place);
  show();
  raise();
  activateWindow();
  search_->setFocus(Qt::PopupFocusReason);
  // Both choosers open on the fixed language, centred.
  list_->scrollToTop();
  if (auto id = VoiceRecognitionLanguagePickerModel::scrollTargetOnOpen(picker_.values())) {
    if (auto row = rows_->row(*id)) list_->scrollTo(rows_->index(*row), QAbstractItemView::PositionAtCenter);
  }
}

void VoiceRecognitionLanguageChooser::refreshRows() {
  rows_->refreshMarks();
  // Chosen rows are the view's selection, so assistive technology reads them as selected.
  QItemSelection chosen;
  for (int row = 0; row < rows_->rowCount(); ++row) {
    QModelIndex index = rows_->index(row);
    if (index.data(VoiceRecognitionLanguageListModel::ChosenRole).toBool()) chosen.select(index, index);
  }
  showingChosenRows_ = true;
  list_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
  showingChosenRows_ = false;
  noMatch_->setVisible(rows_->rowCount() == 0);
  placeNoMatchText();
}

void VoiceRecognitionLanguageChooser::rowsToggled(const QItemSelection& selected, const QItemSelection& deselected) {
  if (showingChosenRows_) return;
  // Each row the user selected or deselected is chosen once; the picker then marks the rows as
  // the controller has them.
  std::vector<const VoiceLocaleOption*> toggled;
  for (const auto& range : {selected, deselected})
    for (const QModelIndex& index : range.indexes())
      if (index.isValid() && index.row() < rows_->rowCount() && (rows_->flags(index) & Qt::ItemIsEnabled))
        toggled.push_back(rows_->options()[static_cast<std::size_t>(index.row())]);
  for (const auto* option : toggled) {
    if (!isVisible()) break;
    picker_.choose(*option);
  }
  if (isVisible()) refreshRows();
}

void VoiceRecognitionLanguageChooser::queryChanged(const QString& text) {
  picker_.state().setQuery(text.toStdString());
  rows_->reload();
  refreshRows();
  // The first match goes to the top; no match scrolls nothing.
  if (picker_.state().scrollTargetOnQueryChange()) list_->scrollTo(rows_->index(0), QAbstractItemView::PositionAtTop);
}

void VoiceRecognitionLanguageChooser::placeNoMatchText() { noMatch_->setGeometry(list_->viewport()->rect()); }

bool VoiceRecognitionLanguageChooser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      picker_.submitSearch();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void VoiceRecognitionLanguageChooser::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Outside the search field Return is Done in the editor.
      if (done_->isVisible() && done_->isEnabled()) done_->click();
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

void VoiceRecognitionLanguageChooser::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  picker_.chooserClosed();
}

void VoiceRecognitionLanguageChooser::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // A click on another window takes the activation away, as it would close a popup.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) close();
}

void VoiceRecognitionLanguageChooser::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeNoMatchText();
}

// The picker.

VoiceRecognitionLanguagePicker::VoiceRecognitionLanguagePicker(VoiceAppControlling& model, QWidget* parent)
    : QWidget(parent), model_(model), state_(model.currentLocaleIdentifier()) {
  installLanguageButtonAccessibility();
  auto* column = new QVBoxLayout(this);
  column->setSpacing(8);
  column->setContentsMargins(0, 0, 0, 0);

  auto* modeRow = new QHBoxLayout;
  auto* modeLabel = new QLabel(q(Texts::modeLabel()), this);
  mode_ = new QComboBox(this);
  mode_->setObjectName(q(Ids::mode));
  mode_->setAccessibleName(modeLabel->text());
  modeLabel->setBuddy(mode_);
  for (auto mode : VoiceInputLanguageModes::allCases) mode_->addItem(q(title(mode)));
  modeRow->addWidget(modeLabel);
  modeRow->addWidget(mode_, 1);
  column->addLayout(modeRow);
  QObject::connect(mode_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(VoiceInputLanguageModes::allCases.size())) return;
    model_.setInputLanguageMode(VoiceInputLanguageModes::allCases[static_cast<std::size_t>(index)]);
  });

  fixedRow_ = new QWidget(this);
  auto* fixedLayout = new QHBoxLayout(fixedRow_);
  fixedLayout->setContentsMargins(0, 0, 0, 0);
  auto* fixedLabel = new QLabel(q(Texts::recognitionLanguageLabel()), fixedRow_);
  auto* languageButton = new LanguageButton(fixedRow_);
  fixedButton_ = languageButton;
  fixedButton_->setObjectName(q(Ids::button));
  fixedButton_->setAccessibleName(q(Texts::recognitionLanguageLabel()));
  fixedLabel->setBuddy(fixedButton_);
  fixedLayout->addWidget(fixedLabel);
  fixedLayout->addWidget(fixedButton_, 1);
  column->addWidget(fixedRow_);
  QObject::connect(fixedButton_, &QPushButton::clicked, this, [this] { openChooser(false, fixedButton_); });

  preferencesSection_ = new QWidget(this);
  auto* preferences = new QVBoxLayout(preferencesSection_);
  preferences->setContentsMargins(0, 0, 0, 0);
  preferences->setSpacing(8);
  preferencesButton_ = new QPushButton(q(Texts::choosePreferredLanguages()), preferencesSection_);
  preferences->addWidget(preferencesButton_, 0, Qt::AlignLeft);
  summary_ = captionLabel(preferencesSection_, false);
  preferences->addWidget(summary_);
  auto* note = captionLabel(preferencesSection_, true);
  note->setText(q(Texts::preferencesNote()));
  preferences->addWidget(note);
  column->addWidget(preferencesSection_);
  QObject::connect(preferencesButton_, &QPushButton::clicked, this,
                   [this] { openChooser(true, preferencesButton_); });

  detected_ = captionLabel(this, false);
  column->addWidget(detected_);
  warning_ = captionLabel(this, true);
  column->addWidget(warning_);
  guidance_ = captionLabel(this, true);
  column->addWidget(guidance_);

  useWhisper_ = new QPushButton(q(Texts::useWhisper()), this);
  useWhisper_->setFont(scaledFont(font(), 0.85));
  column->addWidget(useWhisper_, 0, Qt::AlignLeft);
  QObject::connect(useWhisper_, &QPushButton::clicked, this,
                   [this] { model_.setNativeASRSelection(NativeASREngine::standard); });

  chooser_ = new VoiceRecognitionLanguageChooser(*this);
  changed_ = model_.changed.connect([this] { refresh(); });
  refresh();
}

VoiceRecognitionLanguagePicker::~VoiceRecognitionLanguagePicker() {
  changed_.disconnect();
  // The chooser reports its closing to the picker, which must still be whole then.
  delete chooser_;
  chooser_ = nullptr;
}

void VoiceRecognitionLanguagePicker::refresh() {
  values_ = recognitionLanguageValues(model_);
  using Model = VoiceRecognitionLanguagePickerModel;
  const bool enabled = Model::isEnabled(values_);
  setEnabled(enabled);
  chooser_->setEnabled(enabled);
  mode_->setCurrentIndex(static_cast<int>(values_.inputLanguageMode));
  fixedRow_->setVisible(Model::showsFixedLanguageButton(values_));
  static_cast<LanguageButton*>(fixedButton_)->setLanguageName(q(values_.currentLanguageName));
  preferencesSection_->setVisible(Model::showsPreferencesSection(values_));
  summary_->setText(q(Model::preferencesSummary(values_.preferredInputLanguages, state_.currentLocaleIdentifier())));
  auto lines = Model::detectedLanguageLines(values_, state_.currentLocaleIdentifier());
  detected_->setVisible(lines.has_value());
  detected_->setText(lines ? q(lines->detected) : QString());
  warning_->setVisible(lines && lines->warning);
  warning_->setText(lines && lines->warning ? q(*lines->warning) : QString());
  guidance_->setText(q(values_.recognitionLanguageGuidance));
  useWhisper_->setVisible(Model::showsUseWhisperButton(values_));
  if (!chooser_->isVisible()) return;
  // A change of mode elsewhere removes the button the chooser belongs to, and the chooser with it.
  const bool anchorShown = state_.editingPreferences() ? Model::showsPreferencesSection(values_)
                                                       : Model::showsFixedLanguageButton(values_);
  if (anchorShown) {
    chooser_->refreshRows();
  } else {
    chooser_->close();
  }
}

void VoiceRecognitionLanguagePicker::openChooser(bool editingPreferences, QWidget* anchor) {
  if (editingPreferences) {
    state_.openPreferencesEditor();
  } else {
    state_.openFixedLanguageChooser();
  }
  chooser_->present(anchor);
}

void VoiceRecognitionLanguagePicker::apply(const std::optional<VoiceRecognitionLanguageChange>& change) {
  if (change) {
    // The controller announces the write, which redraws the picker.
    if (change->selectedLanguageIdentifier) model_.setSelectedLanguageIdentifier(*change->selectedLanguageIdentifier);
    if (change->preferredInputLanguages) model_.setPreferredInputLanguages(*change->preferredInputLanguages);
  }
  if (!state_.isPresented() && chooser_->isVisible()) chooser_->close();
}

void VoiceRecognitionLanguagePicker::choose(const VoiceLocaleOption& option) {
  if (!VoiceRecognitionLanguagePickerModel::isEnabled(values_)) return;
  apply(state_.select(option, values_));
}

void VoiceRecognitionLanguagePicker::submitSearch() {
  if (!VoiceRecognitionLanguagePickerModel::isEnabled(values_)) return;
  apply(state_.submit(values_));
}

void VoiceRecognitionLanguagePicker::chooserClosed() { state_.close(); }

}  // namespace kiv
