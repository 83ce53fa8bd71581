#pragma once
// The query result card inside a receipt, drawn from ConductorQueryResultModel: title with its
// symbol, the selectable summary and the detail block of the result's kind, on a faint cyan
// rounded fill. Its links open only through the given workspace, one request per press.
#include "KivVeskVoice/ConductorViews/ConductorQueryResultModel.h"

#include <QWidget>

#include <vector>

class QLabel;

namespace kiv {

class ConductorLinkLabel;
class Workspace;

class ConductorQueryResultView final : public QWidget {
 public:
  ConductorQueryResultView(const ConductorQueryResultModel& model, Workspace& workspace, QWidget* parent = nullptr);

  QLabel* title() const { return title_; }
  QLabel* summary() const { return summary_; }
  // Every link in the order shown.
  const std::vector<ConductorLinkLabel*>& links() const { return links_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QLabel* summary_;
  std::vector<ConductorLinkLabel*> links_;
};

}  // namespace kiv
