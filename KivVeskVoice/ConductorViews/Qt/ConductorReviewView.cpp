#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewView.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorActionRibbon.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReceiptView.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewParts.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "textcore/VoiceL10n.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kiv {
namespace {

// The content-unavailable view: a large symbol, the title and the sentence, centred.
QWidget* emptyStateView(QWidget* parent, const ConductorReviewEmptyState& state) {
  auto* view = new QWidget(parent);
  view->setObjectName("conductor.review.empty");
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 48, 0, 48);
  column->setSpacing(10);
  QFont symbolFont = voiceFont(VoiceTextStyle::body);
  symbolFont.setPixelSize(44);
  auto* symbol = makeSymbolLabel(view, state.systemImage, VoiceColor::secondary, symbolFont);
  symbol->setAlignment(Qt::AlignCenter);
  column->addWidget(symbol);
  auto* title = makePlainLabel(view, "conductor.review.empty.title", toQString(state.title),
                               voiceFont(VoiceTextStyle::title2, QFont::Bold), VoiceColor::primary, true);
  title->setAlignment(Qt::AlignCenter);
  markAsHeading(title);
  column->addWidget(title);
  auto* description = makePlainLabel(view, "conductor.review.empty.description", toQString(state.description),
                                     voiceFont(VoiceTextStyle::body), VoiceColor::secondary, true);
  description->setAlignment(Qt::AlignCenter);
  column->addWidget(description);
  return view;
}

}  // namespace

ConductorReviewView::ConductorReviewView(Context context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setObjectName("conductor.review");
  setWindowTitle(toQString(VoiceL10n::lookup("Action Review")));
  model_ = std::make_unique<ConductorReviewWindowModel>(context_.model, context_.executor, context_.now,
                                                        context_.timeZoneIdentifier);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("conductor.review.scroll");
  scroll_->setAccessibleName(windowTitle());
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setMinimumSize(minimumContentWidth, minimumContentHeight);
  // The window's gradient shows through.
  scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  auto* content = new QWidget(scroll_);
  stack_ = new QVBoxLayout(content);
  stack_->setContentsMargins(24, 24, 24, 24);
  stack_->setSpacing(18);
  stack_->addStretch(1);
  scroll_->setWidget(content);
  outer->addWidget(scroll_);
  render();
  observer_ = model_->changed.connect([this] { render(); });
}

ConductorReviewView::~ConductorReviewView() {
  observer_.disconnect();
  // A window deleted while shown has gone away too.
  model_->disappear();
}

void ConductorReviewView::render() {
  const auto& content = model_->content();
  if (const auto* plan = std::get_if<ConductorReviewPlanState>(&content); plan && ribbon_) {
    // The once-a-second redraw: the same card, its expiry moved.
    ribbon_->render(plan->ribbon);
    return;
  }
  if (shown_) {
    stack_->removeWidget(shown_);
    shown_->hide();
    shown_->deleteLater();
  }
  ribbon_ = nullptr;
  receipt_ = nullptr;
  empty_ = nullptr;
  QWidget* parent = scroll_->widget();
  if (const auto* plan = std::get_if<ConductorReviewPlanState>(&content)) {
    ribbon_ = new ConductorActionRibbon(
        plan->ribbon, [this] { model_->confirm(); }, [this] { model_->cancel(); }, parent);
    shown_ = ribbon_;
  } else if (const auto* receipt = std::get_if<ConductorReviewReceiptState>(&content)) {
    receipt_ = new ConductorReceiptView(receipt->receipt, context_.model.workspace(), parent);
    shown_ = receipt_;
  } else {
    empty_ = emptyStateView(parent, std::get<ConductorReviewEmptyState>(content));
    shown_ = empty_;
  }
  stack_->insertWidget(0, shown_);
}

void ConductorReviewView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  model_->appear();
  // Over the windows of the application the user was in; it takes the focus unless the opener
  // asked it not to.
  raise();
  if (!testAttribute(Qt::WA_ShowWithoutActivating)) activateWindow();
}

void ConductorReviewView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Minimising is no disappearance; closing and hiding are.
  if (event->spontaneous()) return;
  model_->disappear();
}

void ConductorReviewView::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) model_->disappear();
}

void ConductorReviewView::keyPressEvent(QKeyEvent* event) {
  std::optional<ConductorReviewKey> key;
  if (event->key() == Qt::Key_Escape) key = ConductorReviewKey::escape;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = ConductorReviewKey::returnKey;
  if (key && model_->handleKey(*key)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ConductorReviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, voiceColor(VoiceColor::indigo, 0.06));
  gradient.setColorAt(0.5, Qt::transparent);
  gradient.setColorAt(1, voiceColor(VoiceColor::cyan, 0.04));
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.fillRect(rect(), gradient);
}

}  // namespace kiv
