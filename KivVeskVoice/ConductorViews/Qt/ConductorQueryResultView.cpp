#include "KivVeskVoice/ConductorViews/Qt/ConductorQueryResultView.h"

#include "KivVeskVoice/ConductorViews/Qt/ConductorLinkLabel.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorReviewParts.h"
#include "KivVeskVoice/ConductorViews/Qt/ConductorSettingsRowViews.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "common/Overloaded.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kiv {

ConductorQueryResultView::ConductorQueryResultView(const ConductorQueryResultModel& model, Workspace& workspace,
                                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName("conductor.queryResult");
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(14, 14, 14, 14);
  stack->setSpacing(12);

  title_ = makePlainLabel(this, "conductor.queryResult.title", voiceLabelText(model.systemImage, toQString(model.title)),
                          voiceFont(VoiceTextStyle::headline), VoiceColor::primary, true);
  stack->addWidget(title_);
  summary_ = makePlainLabel(this, "conductor.queryResult.summary", toQString(model.summary),
                            voiceFont(VoiceTextStyle::body), VoiceColor::primary, true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  stack->addWidget(summary_);

  auto link = [&](QVBoxLayout* into, const ConductorResultLink& value, const QFont& font) {
    auto* label = new ConductorLinkLabel(value.text, value.url, workspace, font, this);
    label->setObjectName("conductor.queryResult.link");
    links_.push_back(label);
    into->addWidget(label);
    return label;
  };
  auto block = [&](int spacing) {
    auto* inner = new QVBoxLayout;
    inner->setSpacing(spacing);
    stack->addLayout(inner);
    return inner;
  };

  std::visit(
      Overloaded{
          [&](const ConductorFileSearchDetails& d) { stack->addWidget(makeNoteLabel(this, d.note, VoiceTextStyle::caption)); },
          [&](const ConductorWeatherDetails& d) {
            QVBoxLayout* inner = block(8);
            if (d.feelsLike) inner->addWidget(makeLabeledValueRow(this, *d.feelsLike));
            if (d.precipitation) inner->addWidget(makeLabeledValueRow(this, *d.precipitation));
            link(inner, d.source, voiceFont(VoiceTextStyle::caption));
            if (d.notice)
              inner->addWidget(makePlainLabel(this, "conductor.queryResult.notice", toQString(*d.notice),
                                              voiceFont(VoiceTextStyle::caption2), VoiceColor::secondary, true));
          },
          [&](const ConductorSongDetails& d) {
            QVBoxLayout* inner = block(8);
            if (d.album) inner->addWidget(makeLabeledValueRow(this, *d.album));
            if (!d.links.empty()) {
              auto* row = new QHBoxLayout;
              row->setSpacing(12);
              for (const auto& value : d.links) {
                auto* label = new ConductorLinkLabel(value.text, value.url, workspace,
                                                     voiceFont(VoiceTextStyle::caption, QFont::DemiBold), this);
                label->setObjectName("conductor.queryResult.link");
                label->setWordWrap(false);
                links_.push_back(label);
                row->addWidget(label, 0, Qt::AlignVCenter);
              }
              row->addStretch(1);
              inner->addLayout(row);
            }
            inner->addWidget(makeNoteLabel(this, d.microphoneNote, VoiceTextStyle::caption2));
          },
          [&](const ConductorKnowledgeDetails& d) {
            QVBoxLayout* inner = block(10);
            for (const auto& entry : d.entries) {
              auto* item = new QVBoxLayout;
              item->setSpacing(3);
              link(item, entry.title, voiceFont(VoiceTextStyle::callout, QFont::DemiBold));
              auto* snippet = makePlainLabel(this, "conductor.queryResult.snippet", toQString(entry.snippet),
                                             voiceFont(VoiceTextStyle::caption), VoiceColor::secondary, true);
              snippet->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
              // At most four lines of the snippet.
              snippet->setMaximumHeight(QFontMetrics(snippet->font()).lineSpacing() * 4 + 2);
              item->addWidget(snippet);
              if (entry.metadata) {
                auto* meta = makePlainLabel(this, "conductor.queryResult.metadata", toQString(*entry.metadata),
                                            voiceFont(VoiceTextStyle::caption2), VoiceColor::secondary, true);
                setTextColor(meta, VoiceColor::primary, 0.45);
                item->addWidget(meta);
              }
              inner->addLayout(item);
            }
            if (d.browserHandoff) link(inner, *d.browserHandoff, voiceFont(VoiceTextStyle::callout, QFont::DemiBold));
            link(inner, d.source, voiceFont(VoiceTextStyle::caption));
          },
      },
      model.details);
}

void ConductorQueryResultView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRoundedBox(painter, QRectF(rect()), 14, voiceColor(VoiceColor::cyan, 0.055), Qt::transparent);
}

}  // namespace kiv
