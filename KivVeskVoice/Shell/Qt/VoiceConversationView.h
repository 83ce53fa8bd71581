#pragma once
// The AI Chat page: the conversation picker with its commands, the pinned notes, the transcript
// and the composer, top to bottom with a divider between the three. Every rule is the page
// model's (VoiceConversationPage); the widgets draw it and forward the user's actions, and
// redraw only the parts an announced change touched.
#include "KivVeskVoice/LocalModel/VoiceConversationPageModel.h"
#include "common/Signal.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string_view>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kiv {

// The icon of a symbol name the page model uses; a name the table does not know gets a
// generic icon, never an empty one.
QIcon conversationSymbolIcon(std::string_view symbol);
// The theme icon name that stands for a symbol; empty for an unknown one.
std::string_view conversationSymbolThemeName(std::string_view symbol);

class VoiceConversationView final : public QWidget {
 public:
  using Context = VoiceConversationPage::Context;

  explicit VoiceConversationView(Context context, QWidget* parent = nullptr);
  ~VoiceConversationView() override;

  VoiceConversationPage& page() { return *page_; }
  // Reads the session controller and the model file again; their announcements call it.
  void refresh();

  // The page's sections, top to bottom, and their controls.
  QWidget* header() const { return header_; }
  QFrame* topDivider() const { return topDivider_; }
  QScrollArea* transcriptArea() const { return transcriptArea_; }
  QFrame* bottomDivider() const { return bottomDivider_; }
  QWidget* composer() const { return composer_; }

  QWidget* headerRow() const { return headerRow_; }
  QComboBox* selector() const { return selector_; }
  QLabel* headerTitle() const { return headerTitle_; }
  QPushButton* newConversationButton() const { return newConversation_; }
  QToolButton* deleteMenuButton() const { return deleteMenu_; }
  QToolButton* notesToggle() const { return notesToggle_; }
  QWidget* notesContent() const { return notesContent_; }
  QPlainTextEdit* notesEditor() const { return notesEditor_; }
  QPushButton* saveNotesButton() const { return saveNotes_; }
  QWidget* emptyState() const { return emptyState_; }
  QWidget* turnsColumn() const { return turns_; }
  QWidget* pendingBlock() const { return pending_; }
  QLabel* pendingQuestion() const { return pendingQuestion_; }
  QWidget* bottomAnchor() const { return bottomAnchor_; }
  QLabel* errorLine() const { return errorLine_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* setUpButton() const { return setUp_; }
  QPlainTextEdit* composerEditor() const { return editor_; }
  QLabel* counter() const { return counter_; }
  QPushButton* lastDictationButton() const { return lastDictation_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* sendButton() const { return send_; }
  // How many turns are drawn now, and from which index of the conversation.
  std::size_t drawnTurnCount() const { return shownTurns_.size(); }
  std::size_t firstDrawnTurn() const { return shownFrom_; }
  // Turns are drawn in windows of this many, the newest first; scrolling to the top draws the
  // window before.
  static constexpr std::size_t turnWindow = 40;
  // The delete confirmation while it is presented.
  QMessageBox* deleteConfirmation() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeHeader();
  QWidget* makeTranscript();
  QWidget* makeComposer();
  QWidget* makeMessage(const VoiceConversationMessage& message, QWidget* parent);
  QWidget* makeTurn(const VoiceConversationTurnBlock& turn);
  void drawEarlierTurns();

  void render(std::uint8_t parts, bool scrolls);
  void renderHeader();
  void renderNotes();
  void renderTranscript();
  void renderComposer();
  void renderDeleteConfirmation();
  void scrollToBottom();

  std::unique_ptr<VoiceConversationPage> page_;
  Connection pageConnection_;

  QWidget* header_ = nullptr;
  QFrame* topDivider_ = nullptr;
  QScrollArea* transcriptArea_ = nullptr;
  QFrame* bottomDivider_ = nullptr;
  QWidget* composer_ = nullptr;

  QWidget* headerRow_ = nullptr;
  QComboBox* selector_ = nullptr;
  QLabel* headerTitle_ = nullptr;
  QPushButton* newConversation_ = nullptr;
  QToolButton* deleteMenu_ = nullptr;
  QLabel* caption_ = nullptr;
  QWidget* notesGroup_ = nullptr;
  QToolButton* notesToggle_ = nullptr;
  QWidget* notesContent_ = nullptr;
  QLabel* notesCaption_ = nullptr;
  QPlainTextEdit* notesEditor_ = nullptr;
  QPushButton* saveNotes_ = nullptr;
  std::vector<VoiceConversationPickerItem> shownItems_;

  QWidget* transcriptContent_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QWidget* turns_ = nullptr;
  QVBoxLayout* turnsLayout_ = nullptr;
  std::size_t shownFrom_ = 0;      // the conversation's index of the first turn drawn
  std::vector<Uuid> shownTurns_;  // the turns drawn, from shownFrom_ on
  QWidget* pending_ = nullptr;
  QLabel* pendingQuestion_ = nullptr;
  QLabel* thinking_ = nullptr;
  QWidget* bottomAnchor_ = nullptr;

  QLabel* errorLine_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* setUp_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* lastDictation_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* send_ = nullptr;

  QPointer<QMessageBox> confirmation_;
};

}  // namespace kiv
