#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"

#include "textcore/VoiceL10n.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv {

using Case = VoiceSessionState::Case;

std::string overlaySymbolName(const VoiceSessionState& state) {
  switch (state.kindCase()) {
    case Case::idle:
      return "mic.circle";
    case Case::listening:
      return "waveform.circle.fill";
    case Case::processing:
      return "sparkles";
    case Case::ready:
      return "text.cursor";
    case Case::inserted:
      return "checkmark.circle.fill";
    case Case::submittedUnconfirmed:
      return "questionmark.diamond.fill";
    case Case::failed:
      return "exclamationmark.triangle.fill";
  }
  return "mic.circle";
}

namespace VoiceOverlayViewModel {

std::string listeningActionTitle(VoiceOverlayListeningIntent intent) {
  switch (intent) {
    case VoiceOverlayListeningIntent::releaseToInsert:
      return VoiceL10n::format("Release to insert");
    case VoiceOverlayListeningIntent::releaseForResult:
      return VoiceL10n::format("Release for result");
    case VoiceOverlayListeningIntent::releaseToReview:
      return VoiceL10n::format("Release to continue");
  }
  return {};
}

std::string detailText(const VoiceOverlayState& model) {
  if (std::string detail = model.displayDetail(); !detail.empty()) return detail;
  if (model.showsNotice()) return {};
  switch (model.state().kindCase()) {
    case Case::idle:
      return VoiceL10n::format("Start Dictation");
    case Case::listening:
      return model.primaryAction() ? VoiceL10n::format("Listening\u2026")
                                   : listeningActionTitle(model.listeningIntent());
    case Case::processing:
      return VoiceL10n::format("Converting speech to text\u2026");
    case Case::ready:
      return VoiceL10n::format("Open KivVoice and choose Insert Result");
    case Case::inserted:
      return VoiceL10n::format("Inserted");
    case Case::submittedUnconfirmed:
      return VoiceL10n::format("Insertion submitted \u2014 verify the field");
    case Case::failed:
      // The reason, as the main window words it: "Open KivVoice" alone says nothing when
      // KivVoice is already in front.
      if (const auto& reason = model.state().failureMessage(); !reason.empty()) return reason;
      return VoiceL10n::format("Open KivVoice");
  }
  return {};
}

std::string cardDetail(const VoiceOverlayState& model) {
  std::string detail = detailText(model);
  return detail == model.displayTitle() ? std::string() : detail;
}

std::optional<VoiceOverlayAccessory> stateAccessory(const VoiceOverlayState& model) {
  namespace P = VoiceOverlayPalette;
  const auto& activity = model.activity();
  switch (model.presentation()) {
    case VoiceOverlayPresentation::actionReview:
      return VoiceOverlayAccessory{activity ? activity->systemImage : "checklist", P::warning};
    case VoiceOverlayPresentation::actionReceipt:
      return VoiceOverlayAccessory{activity ? activity->systemImage : "checkmark.circle.fill", P::success};
    case VoiceOverlayPresentation::standard:
      break;
  }
  switch (model.state().kindCase()) {
    case Case::ready:
      return VoiceOverlayAccessory{"arrow.turn.down.left", P::cyan};
    case Case::inserted:
      return VoiceOverlayAccessory{"checkmark", P::success};
    case Case::submittedUnconfirmed:
      return VoiceOverlayAccessory{"questionmark", P::warning};
    case Case::failed:
      return VoiceOverlayAccessory{"exclamationmark", P::warning};
    case Case::idle:
    case Case::listening:
    case Case::processing:
      break;
  }
  return std::nullopt;
}

double detailOpacity(bool isNotchAttached, bool transcriptIsEmpty) {
  if (isNotchAttached) return transcriptIsEmpty ? 0.54 : 0.7;
  return transcriptIsEmpty ? 0.46 : 0.68;
}

VoiceOverlayOrbColors orbColors(const VoiceSessionState& state) {
  namespace P = VoiceOverlayPalette;
  switch (state.kindCase()) {
    case Case::ready:
    case Case::inserted:
      return {P::success, P::cyan};
    case Case::failed:
      return {P::warning, P::systemOrange};
    case Case::idle:
    case Case::listening:
    case Case::processing:
    case Case::submittedUnconfirmed:
      break;
  }
  return {P::cyan, P::violet};
}

bool isActive(const VoiceSessionState& state) { return state.is(Case::listening) || state.is(Case::processing); }

bool timelineRuns(const VoiceSessionState& state, bool reduceMotion) { return isActive(state) && !reduceMotion; }

double meshIntensity(const VoiceSessionState& state) { return isActive(state) ? 1 : 0.62; }

double referenceTime(double unixSeconds) {
  // 2001-01-01T00:00:00Z in Unix seconds.
  return unixSeconds - 978307200.0;
}

double waveformBarHeight(int index, int barCount, double t, bool isActive, bool reduceMotion) {
  if (!isActive || reduceMotion) return double((5 * index) % 8) + 4;
  const double k = index;
  const double n = barCount;
  const double m = std::min(k, n - 1 - k);
  const double phase = 5.4 * t + 0.82 * m;
  const double u = std::sin(phase);
  const double v = std::sin(0.27 * k + 0.61 * phase);
  const double envelope = 0.62 + 0.38 * std::sin((k + 1) * std::numbers::pi / (n + 1));
  return 3 + 12 * envelope * (0.7 * (u + 1) / 2 + 0.3 * (v + 1) / 2);
}

SignalRail signalRail(double width, bool isNotchAttached, bool active, bool reduceMotion, double t) {
  SignalRail rail;
  rail.length = width * (isNotchAttached ? 0.72 : 0.6);
  rail.lineHeight = active ? 1.35 : 0.85;
  rail.cyanOpacity = active ? 0.82 : 0.34;
  rail.violetOpacity = active ? 0.72 : 0.28;
  if (active) {
    const double phase = reduceMotion ? 0.5 : (std::sin(2.4 * t) + 1) / 2;
    rail.highlightOffset = std::max(rail.length - 14, 0.0) * phase;
  }
  return rail;
}

NeuralCoreFrame neuralCore(const VoiceSessionState&, bool reduceMotion, double t) {
  if (reduceMotion) return {30, 0.82};
  return {std::fmod(72 * t, 360.0), 0.72 + 0.1 * (std::sin(4.8 * t) + 1)};
}

}  // namespace VoiceOverlayViewModel

}  // namespace kiv
