#include "KivVeskVoice/ConductorViews/Qt/ConductorActionRibbon.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewParts.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"
#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "common/Overloaded.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace kiv {
namespace {

// A box of its own fill behind its children.
class FilledBox final : public QWidget {
 public:
  FilledBox(QColor fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRoundedBox(painter, QRectF(rect()), radius_, fill_, Qt::transparent);
  }

 private:
  QColor fill_;
  double radius_;
};

QWidget* selectedTextReview(QWidget* parent, const ConductorSelectedTextReview& review, QPlainTextEdit*& editor) {
  QVBoxLayout* stack = nullptr;
  QWidget* widget = makeReviewFrame(parent, "conductor.ribbon.selectedText", review.systemImage, 6, stack);
  stack->addWidget(makePlainLabel(widget, "conductor.ribbon.selectedText.heading", toQString(review.heading),
                                  voiceFont(VoiceTextStyle::caption, QFont::DemiBold), VoiceColor::secondary, true));
  editor = new QPlainTextEdit(widget);
  editor->setObjectName("conductor.ribbon.selectedText.body");
  editor->setReadOnly(true);
  editor->setPlainText(toQString(review.text));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(voiceFont(VoiceTextStyle::body).pointSizeF());
  editor->setFont(mono);
  editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor->setMinimumHeight(72);
  editor->setMaximumHeight(220);
  editor->document()->setDocumentMargin(10);
  editor->setFrameShape(QFrame::NoFrame);
  editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: 9px; }")
                            .arg(voiceQuaternaryFill(0.35).name(QColor::HexArgb)));
  stack->addWidget(editor);
  stack->addWidget(makePlainLabel(widget, "conductor.ribbon.selectedText.note", toQString(review.note),
                                  voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true));
  return widget;
}

QWidget* calendarEventReview(QWidget* parent, const ConductorCalendarEventReview& review) {
  auto* box = new FilledBox(voiceColor(VoiceColor::orange, 0.06), 12, parent);
  box->setObjectName("conductor.ribbon.calendar");
  auto* stack = new QVBoxLayout(box);
  stack->setContentsMargins(12, 12, 12, 12);
  stack->setSpacing(12);
  for (const ConductorReviewRow& row : review.rows) stack->addWidget(makeReviewRow(box, row));
  return box;
}

QWidget* intentLockRow(QWidget* parent, const ConductorIntentLockRow& lock) {
  auto* box = new FilledBox(voiceQuaternaryFill(0.35), 10, parent);
  box->setObjectName("conductor.ribbon.intentLock");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  row->addWidget(makeSymbolLabel(box, lock.systemImage, VoiceColor::green, voiceFont(VoiceTextStyle::caption)),
                 0, Qt::AlignVCenter);
  row->addWidget(makePlainLabel(box, "conductor.ribbon.intentLock.title", toQString(lock.title),
                                voiceFont(VoiceTextStyle::caption, QFont::DemiBold), VoiceColor::primary, false),
                 0, Qt::AlignVCenter);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(voiceFont(VoiceTextStyle::caption).pointSizeF());
  auto* digest = makePlainLabel(box, "conductor.ribbon.intentLock.digest", toQString(lock.digestPrefix), mono,
                                VoiceColor::secondary, false);
  digest->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(digest, 0, Qt::AlignVCenter);
  // The source takes the rest of the line and wraps only when the card is narrow.
  auto* source = makePlainLabel(box, "conductor.ribbon.intentLock.source", toQString(lock.planningSource),
                                voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true);
  source->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(source, 1, Qt::AlignVCenter);
  return box;
}

// Everything but the expiry: what decides whether the card must be built anew.
bool sameApartFromExpiry(ConductorActionRibbonModel a, const ConductorActionRibbonModel& b) {
  a.isExpired = b.isExpired;
  a.expiryLabel = b.expiryLabel;
  a.confirmEnabled = b.confirmEnabled;
  return a == b;
}

}  // namespace

ConductorActionRibbon::ConductorActionRibbon(const ConductorActionRibbonModel& model, std::function<void()> onConfirm,
                                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), model_(model), onConfirm_(std::move(onConfirm)), onCancel_(std::move(onCancel)) {
  setObjectName("conductor.ribbon");
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(22, 22, 22, 22);
  // Escape cancels anywhere inside the card; nothing is bound to Return.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, this, [this] {
    if (onCancel_) onCancel_();
  });
  build();
}

void ConductorActionRibbon::render(const ConductorActionRibbonModel& model) {
  const bool inPlace = sameApartFromExpiry(model_, model);
  model_ = model;
  if (inPlace)
    showExpiry();
  else
    build();
}

void ConductorActionRibbon::build() {
  if (content_) {
    outer_->removeWidget(content_);
    content_->deleteLater();
  }
  selectedText_ = nullptr;
  content_ = new QWidget(this);
  outer_->addWidget(content_);
  auto* stack = new QVBoxLayout(content_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(18);
  const QColor risk = voiceColor(model_.risk.color);

  // Header: icon tile, titles, risk badge.
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  QFont tileFont = voiceFont(VoiceTextStyle::body, QFont::DemiBold);
  tileFont.setPixelSize(23);
  auto* tile = makeSymbolLabel(content_, model_.actionIcon, model_.risk.color, tileFont);
  tile->setObjectName("conductor.ribbon.actionIcon");
  tile->setFixedSize(52, 52);
  tile->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                          .arg(voiceColor(model_.risk.color, 0.12).name(QColor::HexArgb)));
  header->addWidget(tile, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = makePlainLabel(content_, "conductor.ribbon.title", toQString(model_.title),
                               voiceFont(VoiceTextStyle::title2, QFont::Bold), VoiceColor::primary, true);
  markAsHeading(title);
  titles->addWidget(title);
  titles->addWidget(makePlainLabel(content_, "conductor.ribbon.subtitle", toQString(model_.subtitle),
                                   voiceFont(VoiceTextStyle::callout), VoiceColor::secondary, true));
  header->addLayout(titles, 1);
  const QFont badgeFont = voiceFont(VoiceTextStyle::caption, QFont::DemiBold);
  auto* badge = makePlainLabel(content_, "conductor.ribbon.risk",
                               voiceLabelText(model_.risk.systemImage, toQString(model_.risk.title)), badgeFont,
                               model_.risk.color, false);
  badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; padding: 6px 10px; }")
                           .arg(voiceColor(model_.risk.color, 0.1).name(QColor::HexArgb))
                           .arg((QFontMetrics(badgeFont).height() + 12) / 2));
  header->addWidget(badge, 0, Qt::AlignTop);
  stack->addLayout(header);

  auto* divider = new QFrame(content_);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(voiceColor(VoiceColor::primary, 0.12).name(QColor::HexArgb)));
  stack->addWidget(divider);

  for (const ConductorRibbonBlock& block : model_.blocks) {
    std::visit(Overloaded{
                   [&](const ConductorReviewRow& row) { stack->addWidget(makeReviewRow(content_, row)); },
                   [&](const ConductorSelectedTextReview& review) {
                     stack->addWidget(selectedTextReview(content_, review, selectedText_));
                   },
                   [&](const ConductorCalendarEventReview& review) {
                     stack->addWidget(calendarEventReview(content_, review));
                   },
               },
               block);
  }
  stack->addWidget(intentLockRow(content_, model_.intentLock));

  expiry_ = makePlainLabel(content_, "conductor.ribbon.expiry", QString(), voiceFont(VoiceTextStyle::callout, QFont::Medium),
                           VoiceColor::orange, true);
  stack->addWidget(expiry_);

  buttons_ = new AdaptiveRow(12, 10, Qt::AlignVCenter, content_);
  buttons_->setObjectName("conductor.ribbon.buttons");
  cancel_ = new QPushButton(buttonText(toQString(model_.cancelTitle)), buttons_);
  cancel_->setObjectName("conductor.ribbon.cancel");
  cancel_->setAutoDefault(false);
  cancel_->setMinimumHeight(32);
  cancel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
    if (onCancel_) onCancel_();
  });
  auto* spacer = new QWidget(buttons_);
  spacer->setMinimumWidth(12);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  hideFromAccessibility(spacer);
  confirm_ = new QPushButton(voiceLabelText(model_.confirmSystemImage, buttonText(toQString(model_.confirmTitle))),
                             buttons_);
  confirm_->setObjectName("conductor.ribbon.confirm");
  confirm_->setAutoDefault(false);
  confirm_->setMinimumWidth(180);
  confirm_->setMinimumHeight(32);
  confirm_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  confirm_->setAccessibleName(toQString(model_.confirmTitle));
  confirm_->setAccessibleDescription(toQString(model_.confirmAccessibilityHint));
  confirm_->setToolTip(toQString(model_.confirmAccessibilityHint));
  confirm_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 6px 14px; }"
                     "QPushButton:disabled { background: %2; color: %3; }")
          .arg(risk.name(QColor::HexArgb))
          .arg(voiceColor(VoiceColor::primary, 0.12).name(QColor::HexArgb))
          .arg(voiceColor(VoiceColor::primary, 0.4).name(QColor::HexArgb)));
  QObject::connect(confirm_, &QPushButton::clicked, this, [this] {
    // The button is disabled once expired; the check keeps a queued click from slipping past.
    if (model_.confirmEnabled && onConfirm_) onConfirm_();
  });
  buttons_->addWidget(cancel_);
  buttons_->addWidget(spacer);
  buttons_->addWidget(confirm_);
  stack->addWidget(buttons_);
  showExpiry();
}

void ConductorActionRibbon::showExpiry() {
  if (model_.expiryLabel)
    expiry_->setText(voiceLabelText(model_.expiryLabel->systemImage, toQString(model_.expiryLabel->text)));
  expiry_->setVisible(model_.expiryLabel.has_value());
  confirm_->setEnabled(model_.confirmEnabled);
}

void ConductorActionRibbon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor fill = palette().color(QPalette::Base);
  fill.setAlphaF(0.72);
  paintRoundedBox(painter, QRectF(rect()), 18, fill, voiceColor(model_.risk.color, 0.16));
}

}  // namespace kiv
