// One frame of the listening pill, as the overlay's frame timer draws it up to 24 times a
// second: the outline, the cached mesh, the core, the waveform, the stop glyph and the rail.
#include "KivVeskVoice/Overlay/Qt/VoiceOverlayView.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QApplication& application() {
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_overlay";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

void BM_ListeningPillFrame(benchmark::State& state) {
  application();
  kiv::VoiceOverlayState model;
  model.setState(kiv::VoiceSessionState::Listening{});
  model.setCaptureControl(kiv::VoiceOverlayCaptureControl::clickToStop);
  kiv::SimulatedAccessibilityDisplaySettings settings;
  kiv::VoiceOverlayView view(model, [] {}, settings);
  view.resize(128, 24);
  const int scale = int(state.range(0));
  QImage image(128 * scale, 24 * scale, QImage::Format_ARGB32_Premultiplied);
  double t = 0;
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    view.paintFrame(painter, t);
    t += 1.0 / 24;
  }
}
BENCHMARK(BM_ListeningPillFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
