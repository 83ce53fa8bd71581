#pragma once
// The receipt card, drawn from ConductorReceiptModel: the outcome's symbol and title, the four
// rows, the query result card under a divider when there is one, and the memory footer, on a
// rounded card bordered in the outcome colour. Only the result's links act.
#include "KivVeskVoice/ConductorViews/ConductorReceiptModel.h"

#include <QWidget>

#include <vector>

class QLabel;

namespace kiv {

class ConductorQueryResultView;
class Workspace;

class ConductorReceiptView final : public QWidget {
 public:
  // The workspace opens the result's links.
  ConductorReceiptView(const ConductorReceiptModel& model, Workspace& workspace, QWidget* parent = nullptr);

  QLabel* outcomeSymbol() const { return outcomeSymbol_; }
  QLabel* outcomeTitle() const { return outcomeTitle_; }
  // The values of Action, Target, Connector and Time.
  const std::vector<QLabel*>& values() const { return values_; }
  // Null without a result.
  ConductorQueryResultView* queryResult() const { return queryResult_; }
  QLabel* footer() const { return footer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VoiceColor outcomeColor_;
  QLabel* outcomeSymbol_;
  QLabel* outcomeTitle_;
  std::vector<QLabel*> values_;
  ConductorQueryResultView* queryResult_ = nullptr;
  QLabel* footer_;
};

}  // namespace kiv
