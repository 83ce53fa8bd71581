#include "KivVeskVoice/ConductorViews/Qt/ConductorStatusCard.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "common/Overloaded.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {
namespace {

// A wrapping caption cut to `lines` lines, the last one ending in an ellipsis when cut.
class LineLimitedLabel final : public QLabel {
 public:
  LineLimitedLabel(QString text, int lines, QWidget* parent) : QLabel(parent), full_(std::move(text)), lines_(lines) {
    setWordWrap(true);
    setToolTip(full_);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(full_);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const QFontMetrics metrics(font());
    const int limit = metrics.lineSpacing() * lines_;
    QString shown = full_;
    const int width = std::max(1, contentsRect().width());
    auto height = [&](const QString& s) {
      return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, s).height();
    };
    if (height(shown) > limit) {
      // Shorten until the text and its ellipsis fit.
      int low = 0, high = static_cast<int>(full_.size());
      while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (height(full_.left(mid).trimmed() + QChar(0x2026)) <= limit)
          low = mid;
        else
          high = mid - 1;
      }
      shown = full_.left(low).trimmed() + QChar(0x2026);
    }
    if (text() != shown) setText(shown);
    setMaximumHeight(limit);
  }

 private:
  QString full_;
  int lines_;
};

QPushButton* statusCardButton(QWidget* parent, const char* name, const std::string& title) {
  auto* b = new QPushButton(buttonText(toQString(title)), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b;
}

}  // namespace

ConductorStatusCard::ConductorStatusCard(VoiceAppControlling& model, std::function<void()> openReviewWindow,
                                         QWidget* parent)
    : QWidget(parent), model_(model), openReviewWindow_(std::move(openReviewWindow)) {
  setObjectName("conductor.statusCard");
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  card_ = ConductorStatusCardModel::make(model_);
  build();
  observer_ = model_.changed.connect([this] { refresh(); });
}

void ConductorStatusCard::refresh() {
  auto next = ConductorStatusCardModel::make(model_);
  if (next == card_) return;
  card_ = std::move(next);
  build();
}

void ConductorStatusCard::build() {
  if (view_) {
    outer_->removeWidget(view_);
    view_->hide();
    view_->deleteLater();
  }
  view_ = nullptr;
  review_ = cancel_ = viewReceipt_ = nullptr;
  headline_ = detail_ = nullptr;
  std::visit(Overloaded{
                 [&](std::monostate) {},
                 [&](const ConductorStatusCardPending& pending) {
                   view_ = new VoiceCardView(pending.header.title, pending.header.systemImage, this);
                   auto* row = new QHBoxLayout;
                   row->setSpacing(14);
                   auto* text = new QVBoxLayout;
                   text->setSpacing(5);
                   headline_ = makePlainLabel(
                       view_, "conductor.statusCard.headline",
                       voiceLabelText(pending.heading.systemImage, toQString(pending.heading.text)),
                       voiceFont(VoiceTextStyle::headline), pending.heading.color, true);
                   text->addWidget(headline_);
                   detail_ = makePlainLabel(view_, "conductor.statusCard.detail", toQString(pending.detail),
                                            voiceFont(VoiceTextStyle::callout), VoiceColor::secondary, true);
                   text->addWidget(detail_);
                   row->addLayout(text, 1);
                   review_ = statusCardButton(view_, "conductor.statusCard.review", pending.reviewTitle);
                   // The prominent style: filled with the accent colour.
                   review_->setStyleSheet(
                       QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                      "padding: 5px 12px; }")
                           .arg(voiceColor(VoiceColor::accent).name(QColor::HexArgb)));
                   QObject::connect(review_, &QPushButton::clicked, this, [this] {
                     if (openReviewWindow_) openReviewWindow_();
                   });
                   row->addWidget(review_, 0, Qt::AlignVCenter);
                   cancel_ = statusCardButton(view_, "conductor.statusCard.cancel", pending.cancelTitle);
                   QObject::connect(cancel_, &QPushButton::clicked, this,
                                    [this] { model_.cancelPendingConductorAction(); });
                   row->addWidget(cancel_, 0, Qt::AlignVCenter);
                   view_->contentLayout()->addLayout(row);
                 },
                 [&](const ConductorStatusCardReceipt& receipt) {
                   view_ = new VoiceCardView(receipt.header.title, receipt.header.systemImage, this);
                   auto* row = new QHBoxLayout;
                   row->setSpacing(12);
                   headline_ = makePlainLabel(
                       view_, "conductor.statusCard.outcome",
                       voiceLabelText(receipt.outcome.systemImage, toQString(receipt.outcome.text)),
                       voiceFont(VoiceTextStyle::body, QFont::DemiBold), receipt.outcome.color, false);
                   row->addWidget(headline_, 0, Qt::AlignVCenter);
                   auto* text = new QVBoxLayout;
                   text->setSpacing(2);
                   text->addWidget(makePlainLabel(view_, "conductor.statusCard.action",
                                                  toQString(receipt.actionTitle),
                                                  voiceFont(VoiceTextStyle::callout, QFont::Medium),
                                                  VoiceColor::primary, true));
                   detail_ = new LineLimitedLabel(toQString(receipt.detail), ConductorStatusCardModel::detailLineLimit,
                                                  view_);
                   detail_->setObjectName("conductor.statusCard.detail");
                   detail_->setFont(voiceFont(VoiceTextStyle::caption));
                   setTextColor(detail_, VoiceColor::secondary);
                   text->addWidget(detail_);
                   row->addLayout(text, 1);
                   viewReceipt_ = statusCardButton(view_, "conductor.statusCard.viewReceipt", receipt.viewTitle);
                   QObject::connect(viewReceipt_, &QPushButton::clicked, this, [this] {
                     if (openReviewWindow_) openReviewWindow_();
                   });
                   row->addWidget(viewReceipt_, 0, Qt::AlignVCenter);
                   view_->contentLayout()->addLayout(row);
                 },
             },
             card_.state);
  if (view_) outer_->addWidget(view_);
  updateGeometry();
}

}  // namespace kiv
