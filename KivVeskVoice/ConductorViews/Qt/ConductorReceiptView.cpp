#include "KivVeskVoice/ConductorViews/Qt/ConductorReceiptView.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorQueryResultView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewParts.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kiv {

ConductorReceiptView::ConductorReceiptView(const ConductorReceiptModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), outcomeColor_(model.outcome.color) {
  setObjectName("conductor.receipt");
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(22, 22, 22, 22);
  stack->setSpacing(16);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  QFont symbolFont = voiceFont(VoiceTextStyle::body, QFont::DemiBold);
  symbolFont.setPixelSize(28);
  outcomeSymbol_ = makeSymbolLabel(this, model.outcome.systemImage, model.outcome.color, symbolFont);
  outcomeSymbol_->setObjectName("conductor.receipt.outcomeSymbol");
  header->addWidget(outcomeSymbol_, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  auto* title = makePlainLabel(this, "conductor.receipt.title", toQString(model.title),
                               voiceFont(VoiceTextStyle::title2, QFont::Bold), VoiceColor::primary, true);
  markAsHeading(title);
  titles->addWidget(title);
  outcomeTitle_ = makePlainLabel(this, "conductor.receipt.outcome", toQString(model.outcomeTitle),
                                 voiceFont(VoiceTextStyle::body), VoiceColor::secondary, true);
  titles->addWidget(outcomeTitle_);
  header->addLayout(titles, 1);
  stack->addLayout(header);

  for (const ConductorLabeledValue& row : model.rows) {
    QWidget* line = makeLabeledValueRow(this, row);
    values_.push_back(line->findChild<QLabel*>("conductor.labeledValue.value"));
    stack->addWidget(line);
  }

  if (model.queryResult) {
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(voiceColor(VoiceColor::primary, 0.12).name(QColor::HexArgb)));
    stack->addWidget(divider);
    queryResult_ = new ConductorQueryResultView(*model.queryResult, workspace, this);
    stack->addWidget(queryResult_);
  }

  footer_ = makeNoteLabel(this, model.footer, VoiceTextStyle::caption);
  footer_->setObjectName("conductor.receipt.footer");
  stack->addWidget(footer_);
}

void ConductorReceiptView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor fill = palette().color(QPalette::Base);
  fill.setAlphaF(0.72);
  paintRoundedBox(painter, QRectF(rect()), 18, fill, voiceColor(outcomeColor_, 0.16));
}

}  // namespace kiv
