#pragma once
// The overview's impact card: words dictated and the estimated time saved, from the usage
// store it observes; each tile is one accessible element, read "title: value". The tiles sit
// side by side when the width allows, otherwise stacked.
#include "KivVeskVoice/Usage/VoiceUsageMetricsStore.h"
#include "common/Signal.h"

#include <QWidget>

#include <array>

class QLabel;

namespace kiv {

class AdaptiveRow;
class VoiceCardView;

class VoiceImpactCard final : public QWidget {
 public:
  explicit VoiceImpactCard(VoiceUsageMetricsStore& store, QWidget* parent = nullptr);

  AdaptiveRow* tileRow() const { return tiles_; }
  // The tiles, words first.
  std::array<QWidget*, 2> tiles() const;

 private:
  void render();

  VoiceUsageMetricsStore& store_;
  AdaptiveRow* tiles_;
  std::array<QWidget*, 2> tileViews_{};
  Connection storeConnection_;
};

}  // namespace kiv
