#pragma once
// What the Action Review window shows and does, over the session controller: the plan waiting
// for review (its ribbon rebuilt every second, so a plan that expires while shown can no longer
// be confirmed), else the latest receipt with its optional result, else an empty state. Confirm
// passes the shown plan's identifier; Cancel and Escape cancel; Return does nothing; each
// disappearance is reported to the controller once. The widget only draws `content()`.
#include "KivVeskVoice/ConductorViews/ConductorActionRibbonModel.h"
#include "KivVeskVoice/ConductorViews/ConductorReceiptModel.h"
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "common/Executor.h"
#include "common/Signal.h"
#include "common/Uuid.h"

#include <chrono>
#include <functional>
#include <string>
#include <variant>

namespace kiv {

struct ConductorReviewPlanState {
  Uuid planID;
  ConductorActionRibbonModel ribbon;
  friend bool operator==(const ConductorReviewPlanState&, const ConductorReviewPlanState&) = default;
};

struct ConductorReviewReceiptState {
  ConductorReceiptModel receipt;
  friend bool operator==(const ConductorReviewReceiptState&, const ConductorReviewReceiptState&) = default;
};

// The content-unavailable state: a title, a symbol and a sentence.
struct ConductorReviewEmptyState {
  std::string title;
  std::string systemImage;
  std::string description;
  static ConductorReviewEmptyState make();
  friend bool operator==(const ConductorReviewEmptyState&, const ConductorReviewEmptyState&) = default;
};

using ConductorReviewContent =
    std::variant<ConductorReviewPlanState, ConductorReviewReceiptState, ConductorReviewEmptyState>;

// The keys the window hands over; every other key is the widgets' own.
enum class ConductorReviewKey { escape, returnKey };

class ConductorReviewWindowModel {
 public:
  using WallClock = std::function<ConductorDate()>;
  static constexpr std::chrono::seconds tickInterval{1};

  // The state in order: a pending plan, else a receipt, else the empty state. `now` dates the
  // ribbon at every tick; `timeZoneIdentifier` is the user's, for the receipt's time and the
  // event dates.
  static ConductorReviewContent contentFor(const VoiceAppControlling& model, ConductorDate now,
                                           std::string_view timeZoneIdentifier);

  // Follows `model` from now on; `executor` is the main one, which runs the ticks.
  ConductorReviewWindowModel(VoiceAppControlling& model, Executor& executor, WallClock now,
                             std::string timeZoneIdentifier);
  ~ConductorReviewWindowModel();
  ConductorReviewWindowModel(const ConductorReviewWindowModel&) = delete;
  ConductorReviewWindowModel& operator=(const ConductorReviewWindowModel&) = delete;

  const ConductorReviewContent& content() const { return content_; }
  // Emitted after `content()` changed.
  Signal<> changed;

  // The window was shown; ticks run while it is shown and a plan is pending.
  void appear();
  // The window went away (closed by the user, by the controller or by the system): the
  // controller hears of it once, however many times this is called before the next appear().
  void disappear();
  bool isShown() const { return shown_; }

  // The ribbon's buttons. Confirm does nothing unless the plan shown can be confirmed now.
  void confirm();
  void cancel();
  // Escape cancels the pending plan; Return never confirms. True when the key was used.
  bool handleKey(ConductorReviewKey key);

 private:
  void rebuild();
  void scheduleTick();

  VoiceAppControlling& model_;
  Executor& executor_;
  WallClock now_;
  std::string timeZoneIdentifier_;
  ConductorReviewContent content_;
  bool shown_ = false;
  bool dismissalReported_ = true;
  TaskHandle tick_;
  Connection observer_;
};

}  // namespace kiv
