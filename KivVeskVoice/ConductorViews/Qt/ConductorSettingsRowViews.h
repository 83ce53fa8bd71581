#pragma once
// The small views of the Conductor settings pane, each drawn from its value: a trust pill, a
// numbered instruction step, a row of the built-in catalog, and the two routine rows with
// their remove buttons. None holds state; a remove button only calls its `onRemove`.
#include "KivVeskVoice/ConductorViews/ConductorBuiltInActionRow.h"
#include "KivVeskVoice/ConductorViews/VoiceConductorSettings.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kiv {

class ConductorTrustPillView final : public QWidget {
 public:
  ConductorTrustPillView(const ConductorTrustPill& pill, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class ConductorInstructionStepView final : public QWidget {
 public:
  ConductorInstructionStepView(const ConductorInstructionStep& step, QWidget* parent);
};

class ConductorBuiltInActionRowView final : public QWidget {
 public:
  ConductorBuiltInActionRowView(const ConductorBuiltInActionRow& row, QWidget* parent);
  QLabel* title() const { return title_; }
  QLabel* kind() const { return kind_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QLabel* kind_;
};

class ConductorRoutineRowView final : public QWidget {
 public:
  ConductorRoutineRowView(const VoiceConductorSettingsModel::RoutineRow& row, std::function<void()> onRemove,
                          QWidget* parent);
  QLabel* name() const { return name_; }
  QLabel* phrases() const { return phrases_; }
  QPushButton* removeButton() const { return remove_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* name_;
  QLabel* phrases_;
  QPushButton* remove_;
};

class ConductorContextRoutineRowView final : public QWidget {
 public:
  ConductorContextRoutineRowView(const VoiceConductorSettingsModel::ContextRoutineRow& row,
                                 std::function<void()> onRemove, QWidget* parent);
  QLabel* name() const { return name_; }
  QLabel* badge() const { return badge_; }
  QLabel* phrase() const { return phrase_; }
  QPushButton* removeButton() const { return remove_; }

 private:
  QLabel* name_;
  QLabel* badge_;
  QLabel* phrase_;
  QPushButton* remove_;
};

// A label that shows a text as written, never as markup, in a style and colour.
QLabel* makePlainLabel(QWidget* parent, const char* name, const QString& text, const QFont& font, VoiceColor color,
                       bool wraps);

}  // namespace kiv
