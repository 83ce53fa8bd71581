#include "KivVeskVoice/Shell/Qt/VoiceConversationView.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "textcore/VoiceL10n.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace kiv {

namespace Rules = VoiceConversationPageRules;

namespace {

struct SymbolIcon {
  std::string_view symbol;
  std::string_view themeName;
  QStyle::StandardPixmap fallback;
};

// The one table from the page model's symbol names to the desktop's icons, each with a style
// icon for desktops whose theme lacks it.
constexpr std::array<SymbolIcon, 5> kSymbolIcons = {{
    {"plus", "document-new", QStyle::SP_FileIcon},
    {"trash", "user-trash", QStyle::SP_TrashIcon},
    {"bubble.left.and.bubble.right", "internet-group-chat", QStyle::SP_MessageBoxInformation},
    {"person.fill", "user-identity", QStyle::SP_DirHomeIcon},
    {"sparkles", "starred", QStyle::SP_BrowserReload},
}};

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A widget whose children stand in a column, edge to edge, `spacing` apart.
QWidget* columnWidget(QWidget* parent, int spacing, QVBoxLayout** layout = nullptr) {
  auto* widget = new QWidget(parent);
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  if (layout) *layout = column;
  return widget;
}

QLabel* wrappingLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A label of a symbol beside a text.
QWidget* symbolLabel(std::string_view symbol, const QString& text, const QFont& font, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  const int size = QFontMetrics(font).height();
  auto* icon = new QLabel(row);
  icon->setPixmap(conversationSymbolIcon(symbol).pixmap(size, size));
  hideFromAccessibility(icon);
  auto* title = new QLabel(text, row);
  title->setFont(font);
  title->setTextFormat(Qt::PlainText);
  layout->addWidget(icon);
  layout->addWidget(title, 1);
  return row;
}

// Puts `text` into an editor unless it already holds it, keeping the editor's signals quiet.
void showText(QPlainTextEdit* editor, const std::string& text) {
  const QString wanted = qs(text);
  if (editor->toPlainText() == wanted) return;
  const QSignalBlocker quiet(editor);
  editor->setPlainText(wanted);
  editor->moveCursor(QTextCursor::End);
}

}  // namespace

std::string_view conversationSymbolThemeName(std::string_view symbol) {
  for (const auto& entry : kSymbolIcons) {
    if (entry.symbol == symbol) return entry.themeName;
  }
  return {};
}

QIcon conversationSymbolIcon(std::string_view symbol) {
  auto fallback = QStyle::SP_FileIcon;
  for (const auto& entry : kSymbolIcons) {
    if (entry.symbol == symbol) fallback = entry.fallback;
  }
  const QIcon standard = QApplication::style()->standardIcon(fallback);
  const auto theme = conversationSymbolThemeName(symbol);
  if (theme.empty()) return standard;
  return QIcon::fromTheme(QString::fromLatin1(theme.data(), static_cast<qsizetype>(theme.size())), standard);
}

VoiceConversationView::VoiceConversationView(Context context, QWidget* parent)
    : QWidget(parent), page_(std::make_unique<VoiceConversationPage>(std::move(context))) {
  setObjectName(Rules::rootIdentifier);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = makeHeader();
  topDivider_ = divider(this);
  transcriptArea_ = static_cast<QScrollArea*>(makeTranscript());
  bottomDivider_ = divider(this);
  composer_ = makeComposer();
  column->addWidget(header_);
  column->addWidget(topDivider_);
  column->addWidget(transcriptArea_, 1);
  column->addWidget(bottomDivider_);
  column->addWidget(composer_);

  // Command-Return sends, as the Send button would; it does nothing while Send is disabled.
  auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  sendKey->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(sendKey, &QShortcut::activated, this, [this] { page_->send(); });

  pageConnection_ = page_->updated.connect([this](std::uint8_t parts, bool scrolls) { render(parts, scrolls); });
  render(VoiceConversationPage::allParts, false);
}

VoiceConversationView::~VoiceConversationView() {
  pageConnection_.disconnect();
  if (confirmation_) delete confirmation_.data();
}

void VoiceConversationView::refresh() { page_->sessionChanged(); }

QMessageBox* VoiceConversationView::deleteConfirmation() const { return confirmation_; }

void VoiceConversationView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  page_->shown();
}

QWidget* VoiceConversationView::makeHeader() {
  auto* header = new QWidget(this);
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);

  headerRow_ = new QWidget(header);
  auto* row = new QHBoxLayout(headerRow_);
  row->setContentsMargins(0, 0, 0, 0);
  selector_ = new QComboBox(headerRow_);
  selector_->setObjectName(Rules::selectorIdentifier);
  selector_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  headerTitle_ = new QLabel(headerRow_);
  headerTitle_->setFont(voiceFont(VoiceTextStyle::headline));
  markAsHeading(headerTitle_);
  newConversation_ = new QPushButton(headerRow_);
  deleteMenu_ = new QToolButton(headerRow_);
  deleteMenu_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(deleteMenu_);
  QAction* deleteThis = menu->addAction(QString());
  QAction* deleteAll = menu->addAction(QString());
  deleteMenu_->setMenu(menu);
  row->addWidget(selector_);
  row->addWidget(headerTitle_);
  row->addStretch(1);
  row->addWidget(newConversation_);
  row->addWidget(deleteMenu_);
  column->addWidget(headerRow_);

  caption_ = wrappingLabel(header);
  caption_->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(caption_, VoiceColor::secondary);
  column->addWidget(caption_);

  QVBoxLayout* notesColumn = nullptr;
  notesGroup_ = columnWidget(header, 0, &notesColumn);
  notesToggle_ = new QToolButton(notesGroup_);
  notesToggle_->setCheckable(true);
  notesToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  notesToggle_->setAutoRaise(true);
  notesContent_ = new QWidget(notesGroup_);
  auto* content = new QVBoxLayout(notesContent_);
  content->setContentsMargins(0, 6, 0, 0);
  content->setSpacing(6);
  notesCaption_ = wrappingLabel(notesContent_);
  notesCaption_->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(notesCaption_, VoiceColor::secondary);
  notesEditor_ = new QPlainTextEdit(notesContent_);
  notesEditor_->setFixedHeight(68);
  notesEditor_->setTabChangesFocus(true);
  saveNotes_ = new QPushButton(notesContent_);
  content->addWidget(notesCaption_);
  content->addWidget(notesEditor_);
  content->addWidget(saveNotes_, 0, Qt::AlignLeft);
  notesColumn->addWidget(notesToggle_, 0, Qt::AlignLeft);
  notesColumn->addWidget(notesContent_);
  column->addWidget(notesGroup_);

  QObject::connect(selector_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(shownItems_.size())) return page_->choose(std::nullopt);
    page_->choose(shownItems_[static_cast<std::size_t>(index)].id);
  });
  QObject::connect(newConversation_, &QPushButton::clicked, this, [this] { page_->newConversation(); });
  QObject::connect(deleteThis, &QAction::triggered, this, [this] { page_->askToDeleteSelected(); });
  QObject::connect(deleteAll, &QAction::triggered, this, [this] { page_->askToDeleteAll(); });
  QObject::connect(notesToggle_, &QToolButton::toggled, this, [this](bool on) { page_->setShowsNotes(on); });
  QObject::connect(notesEditor_, &QPlainTextEdit::textChanged, this,
                   [this] { page_->setNotes(notesEditor_->toPlainText().toStdString()); });
  QObject::connect(saveNotes_, &QPushButton::clicked, this, [this] { page_->saveNotes(); });
  return header;
}

QWidget* VoiceConversationView::makeTranscript() {
  auto* area = new QScrollArea(this);
  area->setAccessibleName(qs(VoiceL10n::format("Conversation")));
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  transcriptContent_ = new QWidget(area);
  auto* column = new QVBoxLayout(transcriptContent_);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(20);

  emptyState_ = columnWidget(transcriptContent_, 12);
  turns_ = columnWidget(transcriptContent_, 20, &turnsLayout_);
  pending_ = columnWidget(transcriptContent_, 20);

  bottomAnchor_ = new QWidget(transcriptContent_);
  bottomAnchor_->setObjectName(Rules::bottomAnchor);
  bottomAnchor_->setFixedHeight(1);
  hideFromAccessibility(bottomAnchor_);

  column->addWidget(emptyState_);
  column->addWidget(turns_);
  column->addWidget(pending_);
  column->addWidget(bottomAnchor_);
  column->addStretch(1);
  area->setWidget(transcriptContent_);
  // Only the user's scrolling reaches for earlier turns: the range moves while blocks are laid
  // out, which must not draw the whole conversation.
  QObject::connect(area->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
    auto* bar = transcriptArea_->verticalScrollBar();
    if (bar->sliderPosition() == bar->minimum()) drawEarlierTurns();
  });
  return area;
}

QWidget* VoiceConversationView::makeMessage(const VoiceConversationMessage& message, QWidget* parent) {
  QVBoxLayout* column = nullptr;
  auto* block = columnWidget(parent, 6, &column);
  auto* title = symbolLabel(message.symbol, qs(message.title), voiceFont(VoiceTextStyle::caption, QFont::DemiBold), block);
  for (auto* label : title->findChildren<QLabel*>()) setTextColor(label, VoiceColor::secondary);
  auto* text = wrappingLabel(block);
  text->setText(qs(message.text));
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column->addWidget(title);
  column->addWidget(text);
  return block;
}

QWidget* VoiceConversationView::makeComposer() {
  auto* composer = new QWidget(this);
  auto* column = new QVBoxLayout(composer);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);

  errorLine_ = wrappingLabel(composer);
  errorLine_->setFont(voiceFont(VoiceTextStyle::callout));
  setTextColor(errorLine_, VoiceColor::orange);
  retry_ = new QPushButton(composer);
  setUp_ = new QPushButton(composer);
  editor_ = new QPlainTextEdit(composer);
  editor_->setObjectName(Rules::composerIdentifier);
  editor_->setFixedHeight(80);
  editor_->setTabChangesFocus(true);

  auto* row = new QWidget(composer);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  counter_ = new QLabel(row);
  counter_->setFont(voiceFont(VoiceTextStyle::caption));
  setTextColor(counter_, VoiceColor::secondary);
  lastDictation_ = new QPushButton(row);
  stop_ = new QPushButton(row);
  send_ = new QPushButton(row);
  send_->setDefault(true);  // the prominent button
  rowLayout->addWidget(counter_);
  rowLayout->addWidget(lastDictation_);
  rowLayout->addStretch(1);
  rowLayout->addWidget(stop_);
  rowLayout->addWidget(send_);

  column->addWidget(errorLine_);
  column->addWidget(retry_, 0, Qt::AlignLeft);
  column->addWidget(setUp_, 0, Qt::AlignLeft);
  column->addWidget(editor_);
  column->addWidget(row);

  QObject::connect(retry_, &QPushButton::clicked, this, [this] { page_->retry(); });
  QObject::connect(setUp_, &QPushButton::clicked, this, [this] { page_->openModels(); });
  QObject::connect(editor_, &QPlainTextEdit::textChanged, this,
                   [this] { page_->setDraft(editor_->toPlainText().toStdString()); });
  QObject::connect(lastDictation_, &QPushButton::clicked, this, [this] { page_->useLastDictation(); });
  QObject::connect(stop_, &QPushButton::clicked, this, [this] { page_->stop(); });
  QObject::connect(send_, &QPushButton::clicked, this, [this] { page_->send(); });
  return composer;
}

void VoiceConversationView::render(std::uint8_t parts, bool scrolls) {
  if (parts & VoiceConversationPage::headerPart) renderHeader();
  if (parts & VoiceConversationPage::notesPart) renderNotes();
  if (parts & VoiceConversationPage::transcriptPart) renderTranscript();
  if (parts & VoiceConversationPage::composerPart) renderComposer();
  if (parts & VoiceConversationPage::deletePart) renderDeleteConfirmation();
  if (scrolls) scrollToBottom();
}

void VoiceConversationView::renderHeader() {
  const auto& h = page_->model().header;
  if (h.pickerItems != shownItems_) {
    const QSignalBlocker quiet(selector_);
    selector_->clear();
    for (const auto& item : h.pickerItems) selector_->addItem(qs(item.title));
    shownItems_ = h.pickerItems;
  }
  int current = -1;
  for (std::size_t i = 0; i < shownItems_.size(); ++i) {
    if (h.selection && shownItems_[i].id == *h.selection) current = static_cast<int>(i);
  }
  {
    const QSignalBlocker quiet(selector_);
    selector_->setCurrentIndex(current);
  }
  selector_->setAccessibleName(qs(h.pickerLabel));
  selector_->setVisible(h.showsPicker());
  headerTitle_->setText(qs(h.title));
  headerTitle_->setVisible(!h.showsPicker());
  newConversation_->setText(buttonText(qs(h.newConversationTitle)));
  newConversation_->setIcon(conversationSymbolIcon(h.newConversationSymbol));
  deleteMenu_->setIcon(conversationSymbolIcon(h.deleteMenuSymbol));
  deleteMenu_->setAccessibleName(qs(h.deleteMenuLabel));
  deleteMenu_->setToolTip(qs(h.deleteMenuLabel));
  const auto actions = deleteMenu_->menu()->actions();
  actions[0]->setText(buttonText(qs(h.deleteThisTitle)));
  actions[1]->setText(buttonText(qs(h.deleteAllTitle)));
  deleteMenu_->setEnabled(h.deleteMenuEnabled);
  headerRow_->setEnabled(h.rowEnabled);
  caption_->setText(qs(h.caption));
}

void VoiceConversationView::renderNotes() {
  const auto& n = page_->model().notes;
  notesGroup_->setVisible(n.isShown);
  {
    const QSignalBlocker quiet(notesToggle_);
    notesToggle_->setChecked(n.isExpanded);
  }
  notesToggle_->setText(qs(n.title));
  notesToggle_->setArrowType(n.isExpanded ? Qt::DownArrow : Qt::RightArrow);
  notesContent_->setVisible(n.isExpanded);
  notesCaption_->setText(qs(n.caption));
  notesEditor_->setAccessibleName(qs(n.editorLabel));
  showText(notesEditor_, page_->locals().notes);
  saveNotes_->setText(buttonText(qs(n.saveTitle)));
  saveNotes_->setEnabled(n.saveEnabled);
}

void VoiceConversationView::renderTranscript() {
  const auto& t = page_->model().transcript;

  // The empty state's texts never change; it is built once and then only shown or hidden.
  if (t.emptyState && emptyState_->layout()->isEmpty()) {
    auto* layout = emptyState_->layout();
    QFont titleFont = voiceFont(VoiceTextStyle::title2, QFont::DemiBold);
    layout->addWidget(symbolLabel(t.emptyState->symbol, qs(t.emptyState->title), titleFont, emptyState_));
    auto* body = wrappingLabel(emptyState_);
    body->setText(qs(t.emptyState->body));
    setTextColor(body, VoiceColor::secondary);
    layout->addWidget(body);
  }
  emptyState_->setVisible(t.emptyState.has_value());

  // Turns only grow at the end while a conversation goes on: a transcript that extends the
  // one drawn gets only its new blocks; anything else is drawn anew from its newest window.
  bool extends = !shownTurns_.empty() && shownFrom_ + shownTurns_.size() <= t.turns.size();
  for (std::size_t i = 0; extends && i < shownTurns_.size(); ++i) extends = shownTurns_[i] == t.turns[shownFrom_ + i].id;
  if (!extends) {
    while (auto* item = turnsLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    shownTurns_.clear();
    shownFrom_ = t.turns.size() > turnWindow ? t.turns.size() - turnWindow : 0;
  }
  for (std::size_t i = shownFrom_ + shownTurns_.size(); i < t.turns.size(); ++i) {
    turnsLayout_->addWidget(makeTurn(t.turns[i]));
    shownTurns_.push_back(t.turns[i].id);
  }
  turns_->setVisible(!t.turns.empty());

  if (t.pending) {
    if (!pendingQuestion_) {
      auto* layout = static_cast<QVBoxLayout*>(pending_->layout());
      auto* message = makeMessage(*t.pending, pending_);
      pendingQuestion_ = message->findChildren<QLabel*>().last();
      auto* thinkingRow = new QWidget(pending_);
      auto* row = new QHBoxLayout(thinkingRow);
      row->setContentsMargins(0, 0, 0, 0);
      auto* progress = new QProgressBar(thinkingRow);
      progress->setRange(0, 0);
      progress->setTextVisible(false);
      progress->setFixedSize(48, 12);
      thinking_ = new QLabel(thinkingRow);
      setTextColor(thinking_, VoiceColor::secondary);
      row->addWidget(progress);
      row->addWidget(thinking_);
      row->addStretch(1);
      layout->addWidget(message);
      layout->addWidget(thinkingRow);
    }
    pendingQuestion_->setText(qs(t.pending->text));
    thinking_->setText(qs(t.thinkingText));
  }
  pending_->setVisible(t.pending.has_value());
}

QWidget* VoiceConversationView::makeTurn(const VoiceConversationTurnBlock& turn) {
  QVBoxLayout* column = nullptr;
  auto* block = columnWidget(turns_, 12, &column);
  column->addWidget(makeMessage(turn.question, block));
  column->addWidget(makeMessage(turn.answer, block));
  return block;
}

void VoiceConversationView::drawEarlierTurns() {
  if (shownFrom_ == 0) return;
  const auto& turns = page_->model().transcript.turns;
  if (shownFrom_ > turns.size()) return;
  const std::size_t from = shownFrom_ > turnWindow ? shownFrom_ - turnWindow : 0;
  std::vector<Uuid> earlier;
  for (std::size_t i = from; i < shownFrom_; ++i) {
    turnsLayout_->insertWidget(static_cast<int>(i - from), makeTurn(turns[i]));
    earlier.push_back(turns[i].id);
  }
  shownTurns_.insert(shownTurns_.begin(), earlier.begin(), earlier.end());
  shownFrom_ = from;
  // Keeps the turn that was at the top where it was, once the new blocks have their height.
  auto* bar = transcriptArea_->verticalScrollBar();
  const int oldMaximum = bar->maximum();
  const int oldValue = bar->value();
  QTimer::singleShot(0, this, [this, oldMaximum, oldValue] {
    transcriptContent_->layout()->activate();
    auto* bar = transcriptArea_->verticalScrollBar();
    bar->setValue(oldValue + bar->maximum() - oldMaximum);
  });
}

void VoiceConversationView::renderComposer() {
  const auto& c = page_->model().composer;
  errorLine_->setVisible(c.errorLine.has_value());
  errorLine_->setText(c.errorLine ? qs(*c.errorLine) : QString());
  retry_->setVisible(c.showsRetry);
  retry_->setText(buttonText(qs(c.retryTitle)));
  setUp_->setVisible(c.showsSetUp);
  setUp_->setText(buttonText(qs(c.setUpTitle)));
  editor_->setAccessibleName(qs(c.editorLabel));
  editor_->setEnabled(c.editorEnabled);
  showText(editor_, page_->inputs().draft);
  counter_->setText(qs(c.counter));
  lastDictation_->setVisible(c.offersLastDictation);
  lastDictation_->setEnabled(c.lastDictationEnabled);
  lastDictation_->setText(buttonText(qs(c.lastDictationTitle)));
  stop_->setVisible(c.showsStop);
  stop_->setEnabled(c.stopEnabled);
  stop_->setText(buttonText(qs(c.stopTitle)));
  send_->setVisible(!c.showsStop);
  send_->setEnabled(c.sendEnabled());
  send_->setText(buttonText(qs(c.sendTitle)));
}

void VoiceConversationView::renderDeleteConfirmation() {
  const auto& d = page_->model().deleteConfirmation;
  if (!d.isPresented) {
    if (confirmation_) {
      confirmation_->hide();
      confirmation_->deleteLater();
      confirmation_ = nullptr;
    }
    return;
  }
  if (confirmation_) return;
  auto* box = new QMessageBox(QMessageBox::Warning, qs(d.title), qs(d.title), QMessageBox::NoButton, this);
  box->setInformativeText(qs(d.message));
  QPushButton* cancel = box->addButton(buttonText(qs(d.cancelTitle)), QMessageBox::RejectRole);
  QPushButton* confirm = box->addButton(buttonText(qs(d.deleteTitle)), QMessageBox::DestructiveRole);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  confirm->setObjectName("voice.conversation.delete.confirm");
  cancel->setObjectName("voice.conversation.delete.cancel");
  QObject::connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
    if (button == confirm) {
      page_->confirmDelete();
    } else {
      page_->cancelDelete();
    }
  });
  confirmation_ = box;
  box->setWindowModality(Qt::WindowModal);
  widenToTitle(box);
  box->open();
}

void VoiceConversationView::scrollToBottom() {
  // After the layout has taken the new blocks, so the anchor sits where it will stay.
  QTimer::singleShot(0, this, [this] {
    transcriptContent_->layout()->activate();
    transcriptArea_->ensureWidgetVisible(bottomAnchor_, 0, 0);
    transcriptArea_->verticalScrollBar()->setValue(transcriptArea_->verticalScrollBar()->maximum());
  });
}

}  // namespace kiv
