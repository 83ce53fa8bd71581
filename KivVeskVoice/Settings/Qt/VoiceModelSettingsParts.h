#pragma once
// The pieces the Local AI pane's sections share: a form section (a header above a rounded box),
// the progress of a model file (a bar with its byte counts, or a spinner), buttons and links
// drawn from their models, and the removal alert.
#include "KivVeskVoice/Settings/VoiceModelFilePresentation.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kiv {

class VoiceFormSection final : public QWidget {
 public:
  VoiceFormSection(const char* name, QWidget* parent);
  void setHeader(const std::string& text);
  QLabel* header() const { return header_; }
  // The box's column, 8 points apart.
  QVBoxLayout* content() const { return content_; }
  // The box, the parent of the content's widgets.
  QWidget* box() const { return box_; }

 private:
  QLabel* header_;
  QWidget* box_;
  QVBoxLayout* content_;
};

class VoiceModelFileProgressView final : public QWidget {
 public:
  VoiceModelFileProgressView(const char* name, QWidget* parent);
  void display(const VoiceModelFileProgress& progress);
  QProgressBar* bar() const { return bar_; }
  QLabel* text() const { return text_; }

 private:
  QProgressBar* bar_;
  QLabel* text_;
};

// A model file's card inside a form section, with the section's footer: the symbol, the name,
// the description, the state line, one more line (the Whisper engine or the language model's
// runtime), the progress, up to two failure messages (selectable for copying), the main button
// and "Remove…" on the trailing side; under the box the size line, an explanation and two links.
class VoiceModelCardView final : public QWidget {
 public:
  struct Values {
    std::string header;
    std::string title;
    std::string description;
    VoiceLabelModel state;
    std::optional<VoiceLabelModel> detailLine;  // shown without a symbol when it has none
    VoiceModelFileProgress progress;
    std::optional<std::string> failure;
    std::optional<std::string> secondFailure;
    VoiceSettingsButton primary;
    std::optional<VoiceSettingsButton> remove;
    std::string downloadSize;
    std::string explanation;
    VoiceSettingsLink firstLink;
    VoiceSettingsLink secondLink;
  };
  struct Actions {
    std::function<void()> primary;
    std::function<void()> remove;
    std::function<void(const VoiceSettingsLink&)> openLink;
  };

  // Child names begin with `name` ("<name>.state", "<name>.primary", …).
  VoiceModelCardView(const std::string& name, const char* symbol, VoiceColor symbolColor, Actions actions,
                     QWidget* parent);
  void display(const Values& values);

  VoiceFormSection* section() const { return section_; }
  QLabel* title() const { return title_; }
  QLabel* state() const { return state_; }
  QLabel* detailLine() const { return detail_; }
  VoiceModelFileProgressView* progress() const { return progress_; }
  QLabel* failure() const { return failure_; }
  QLabel* secondFailure() const { return secondFailure_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* removeButton() const { return remove_; }
  QLabel* downloadSize() const { return size_; }
  QPushButton* firstLink() const { return firstLink_; }
  QPushButton* secondLink() const { return secondLink_; }

 private:
  Actions actions_;
  Values shown_;
  VoiceFormSection* section_;
  QLabel* title_;
  QLabel* description_;
  QLabel* state_;
  QLabel* detail_;
  VoiceModelFileProgressView* progress_;
  QLabel* failure_;
  QLabel* secondFailure_;
  QPushButton* primary_;
  QPushButton* remove_;
  QLabel* size_;
  QLabel* explanation_;
  QPushButton* firstLink_;
  QPushButton* secondLink_;
};

// A plain, word-wrapped label in a text style and colour.
QLabel* makeSettingsLabel(QWidget* parent, const std::string& name, const QFont& font, VoiceColor color);
QPushButton* makeSettingsButton(QWidget* parent, const std::string& name, std::function<void()> action);
// Title, enabled state and the prominent look.
void displayButton(QPushButton* button, const VoiceSettingsButton& model);
// A link that opens through `open`; disabled while it has no address.
QPushButton* makeSettingsLink(QWidget* parent, const std::string& name, std::function<void()> open);
void displayLink(QPushButton* link, const VoiceSettingsLink& model);
// Fills a picker with its rows' titles (again only when they changed), then shows the current
// row and the enabled state; nothing of this is announced back as the user's choice.
void displayPicker(QComboBox* picker, const std::vector<std::string>& titles, int current, bool isEnabled);
// Opens the removal alert while `alert` is present and closes it when absent. Any way it
// closes ends in `dismissed`; "Remove" first runs `removed`.
void presentRemovalAlert(QWidget* owner, QMessageBox*& box, const std::optional<VoiceSettingsAlert>& alert,
                         const char* name, std::function<void()> removed, std::function<void()> dismissed);
std::string toUtf8(const QString& text);

}  // namespace kiv
