#pragma once
// The recognition language picker: the mode box, the fixed-language button or the preferred
// languages section, the detected-language lines, the controller's guidance and the button back
// to Whisper. The chooser is a popup with a search field over a lazily drawn list. Every rule
// comes from VoiceRecognitionLanguagePickerModel; this only renders it and forwards the user's
// choices to the controller.
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/Shell/VoiceRecognitionLanguagePickerModel.h"
#include "common/Signal.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QItemSelection>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace kiv {

class VoiceRecognitionLanguagePicker;

// The chooser's rows: the filtered options, their names made only when a row is drawn.
class VoiceRecognitionLanguageListModel final : public QAbstractListModel {
 public:
  enum Role {
    NativeNameRole = Qt::UserRole + 1,  // the language's name in that language
    ChosenRole,                         // marked with the check mark
    IdentifierRole,                     // "voice.recognition.language.<id>"
  };

  explicit VoiceRecognitionLanguageListModel(VoiceRecognitionLanguagePicker& picker);

  const VoiceRecognitionLanguagePickerModel::Options& options() const { return rows_; }
  // The rows of the current search, anew.
  void reload();
  // The marks and enabled states, after a change of the controller.
  void refreshMarks();
  // The row of an option id, if listed.
  std::optional<int> row(std::string_view id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  VoiceRecognitionLanguagePicker& picker_;
  VoiceRecognitionLanguagePickerModel::Options rows_;
};

// One reading of the controller's language settings.
VoiceRecognitionLanguageValues recognitionLanguageValues(const VoiceAppControlling& model);

// The chooser: fixed language or preferred languages, 340×450, in a frameless window of its own
// (a Qt popup is left out of the accessibility tree, so a screen reader could not reach it). A
// click outside (the chooser loses its activation), Escape, Done and a fixed choice close it.
// A row is chosen by a click, by Space, or by assistive technology's Toggle action, all of which
// select it.
class VoiceRecognitionLanguageChooser final : public QFrame {
 public:
  static constexpr int kWidth = 340;
  static constexpr int kHeight = 450;

  explicit VoiceRecognitionLanguageChooser(VoiceRecognitionLanguagePicker& picker);

  QLineEdit* searchField() const { return search_; }
  QListView* list() const { return list_; }
  QLabel* title() const { return title_; }
  QLabel* noMatchText() const { return noMatch_; }
  QPushButton* doneButton() const { return done_; }
  VoiceRecognitionLanguageListModel& rows() const { return *rows_; }

  // Shows the chooser below `anchor` for the model's current chooser, the list centred on the
  // fixed language and the search field focused.
  void present(QWidget* anchor);
  // The rows' marks and enabled states after a change of the controller.
  void refreshRows();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void queryChanged(const QString& text);
  void rowsToggled(const QItemSelection& selected, const QItemSelection& deselected);
  void placeNoMatchText();

  VoiceRecognitionLanguagePicker& picker_;
  QLabel* title_ = nullptr;
  QLineEdit* search_ = nullptr;
  QListView* list_ = nullptr;
  VoiceRecognitionLanguageListModel* rows_ = nullptr;
  QLabel* noMatch_ = nullptr;
  QPushButton* done_ = nullptr;
  // Set while the view's selection is made to show the chosen rows, which is no choice of the user's.
  bool showingChosenRows_ = false;
};

class VoiceRecognitionLanguagePicker final : public QWidget {
 public:
  explicit VoiceRecognitionLanguagePicker(VoiceAppControlling& model, QWidget* parent = nullptr);
  ~VoiceRecognitionLanguagePicker() override;

  VoiceAppControlling& controller() const { return model_; }
  VoiceRecognitionLanguagePickerModel& state() { return state_; }
  const VoiceRecognitionLanguageValues& values() const { return values_; }

  QComboBox* modeBox() const { return mode_; }
  QPushButton* fixedLanguageButton() const { return fixedButton_; }
  QPushButton* preferencesButton() const { return preferencesButton_; }
  QLabel* summaryText() const { return summary_; }
  QLabel* detectedText() const { return detected_; }
  QLabel* warningText() const { return warning_; }
  QLabel* guidanceText() const { return guidance_; }
  QPushButton* useWhisperButton() const { return useWhisper_; }
  VoiceRecognitionLanguageChooser* chooser() const { return chooser_; }

  // A click on a row, or Return in the search field: the choice goes to the controller.
  void choose(const VoiceLocaleOption& option);
  void submitSearch();
  // The chooser closed, however it closed.
  void chooserClosed();

 private:
  void refresh();
  void apply(const std::optional<VoiceRecognitionLanguageChange>& change);
  void openChooser(bool editingPreferences, QWidget* anchor);

  VoiceAppControlling& model_;
  VoiceRecognitionLanguagePickerModel state_;
  VoiceRecognitionLanguageValues values_;
  QComboBox* mode_ = nullptr;
  QWidget* fixedRow_ = nullptr;
  QPushButton* fixedButton_ = nullptr;
  QWidget* preferencesSection_ = nullptr;
  QPushButton* preferencesButton_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* detected_ = nullptr;
  QLabel* warning_ = nullptr;
  QLabel* guidance_ = nullptr;
  QPushButton* useWhisper_ = nullptr;
  VoiceRecognitionLanguageChooser* chooser_ = nullptr;
  Connection changed_;
};

}  // namespace kiv
