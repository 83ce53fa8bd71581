#include "KivVeskVoice/ConductorViews/ConductorReviewWindowModel.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

ConductorReviewEmptyState ConductorReviewEmptyState::make() {
  return {VoiceL10n::lookup("No action to review"), "checkmark.shield",
          VoiceL10n::lookup("Choose Conductor, hold the shortcut, and speak one allowed action.")};
}

ConductorReviewContent ConductorReviewWindowModel::contentFor(const VoiceAppControlling& model, ConductorDate now,
                                                              std::string_view timeZoneIdentifier) {
  const std::string locale = model.currentLocaleIdentifier();
  if (auto plan = model.conductorPendingPlan()) {
    return ConductorReviewPlanState{plan->id(),
                                    ConductorActionRibbonModel::make(*plan, now, locale, timeZoneIdentifier)};
  }
  if (auto receipt = model.conductorLatestReceipt()) {
    return ConductorReviewReceiptState{
        ConductorReceiptModel::make(*receipt, model.conductorLatestQueryResult(), locale, timeZoneIdentifier)};
  }
  return ConductorReviewEmptyState::make();
}

ConductorReviewWindowModel::ConductorReviewWindowModel(VoiceAppControlling& model, Executor& executor, WallClock now,
                                                       std::string timeZoneIdentifier)
    : model_(model),
      executor_(executor),
      now_(std::move(now)),
      timeZoneIdentifier_(std::move(timeZoneIdentifier)),
      content_(contentFor(model_, now_(), timeZoneIdentifier_)) {
  observer_ = model_.changed.connect([this] { rebuild(); });
}

ConductorReviewWindowModel::~ConductorReviewWindowModel() { tick_.cancel(); }

void ConductorReviewWindowModel::rebuild() {
  auto next = contentFor(model_, now_(), timeZoneIdentifier_);
  const bool wasPlan = std::holds_alternative<ConductorReviewPlanState>(content_);
  if (next != content_) {
    content_ = std::move(next);
    changed.emit();
  }
  // A plan that arrives while the window is open starts the ticks; one that leaves ends them.
  if (!wasPlan || !std::holds_alternative<ConductorReviewPlanState>(content_)) scheduleTick();
}

void ConductorReviewWindowModel::scheduleTick() {
  tick_.cancel();
  tick_ = {};
  if (!shown_ || !std::holds_alternative<ConductorReviewPlanState>(content_)) return;
  tick_ = executor_.postAfter(tickInterval, [this] {
    tick_ = {};
    rebuild();
    // rebuild() keeps a running tick chain as it is; this tick has ended, so the next is due.
    if (!tick_) scheduleTick();
  });
}

void ConductorReviewWindowModel::appear() {
  if (shown_) return;
  shown_ = true;
  dismissalReported_ = false;
  rebuild();
  scheduleTick();
}

void ConductorReviewWindowModel::disappear() {
  shown_ = false;
  tick_.cancel();
  tick_ = {};
  if (dismissalReported_) return;
  dismissalReported_ = true;
  model_.completeActionReviewDismissal();
}

void ConductorReviewWindowModel::confirm() {
  // Judged at the press, not at the last tick: a plan that expired since is not confirmed.
  rebuild();
  const auto* plan = std::get_if<ConductorReviewPlanState>(&content_);
  if (!plan || !plan->ribbon.confirmEnabled) return;
  model_.confirmConductorAction(plan->planID);
}

void ConductorReviewWindowModel::cancel() { model_.cancelPendingConductorAction(); }

bool ConductorReviewWindowModel::handleKey(ConductorReviewKey key) {
  switch (key) {
    case ConductorReviewKey::escape:
      if (!std::holds_alternative<ConductorReviewPlanState>(content_)) return false;
      cancel();
      return true;
    case ConductorReviewKey::returnKey:
      // Taken, so that nothing else reads it as a confirmation.
      return true;
  }
  return false;
}

}  // namespace kiv
