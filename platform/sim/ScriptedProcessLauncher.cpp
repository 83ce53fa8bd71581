#include "platform/sim/ScriptedProcessLauncher.h"

#include <cerrno>
#include <csignal>

namespace kiv {
namespace {

using Duration = ScriptedProcessLauncher::Duration;
using TimePoint = ScriptedProcessLauncher::TimePoint;
using Termination = ChildProcess::Termination;

class ScriptedProcess final : public LaunchedProcess {
 public:
  ScriptedProcess(ManualExecutor& clock, ScriptedProcessLauncher::Script script,
                  std::shared_ptr<ScriptedProcessLauncher::Record> record)
      : clock_(clock), script_(std::move(script)), record_(std::move(record)) {}

  std::expected<void, PlatformError> writeStandardInput(std::span<const std::uint8_t> bytes, Duration) override {
    if (!record_->configuration.connectsStandardInput || record_->inputClosed || !isRunning() ||
        !script_.takesInput)
      return std::unexpected(PlatformError{ChildProcess::errorDomain, EPIPE, "The child does not read its input"});
    record_->input.insert(record_->input.end(), bytes.begin(), bytes.end());
    return {};
  }

  void closeStandardInput() override { record_->inputClosed = true; }

  // An end at the very moment of the deadline is seen only after the wait has timed out, as
  // in a real race between the two.
  bool waitForEnd(Duration timeout) override {
    const TimePoint deadline = clock_.now() + timeout;
    if (const auto end = endTime(); end && *end < deadline) {
      if (*end > clock_.now()) clock_.advance(*end - clock_.now());
      return true;
    }
    clock_.advance(timeout);
    return false;
  }

  bool isRunning() const override {
    const auto end = endTime();
    return !end || *end > clock_.now();
  }

  std::optional<Termination> termination() const override {
    if (isRunning()) return std::nullopt;
    return ending();
  }

  void sendSignal(int signal) override {
    if (!isRunning()) return;
    record_->signals.emplace_back(signal, clock_.now());
    if (signal == SIGTERM && !terminatedAt_) terminatedAt_ = clock_.now();
    if (signal == SIGKILL && !killedAt_) killedAt_ = clock_.now();
  }

 private:
  // The earliest of the ways the script ends, with the termination that goes with it.
  std::optional<std::pair<TimePoint, Termination>> earliestEnd() const {
    std::optional<std::pair<TimePoint, Termination>> best;
    auto consider = [&](std::optional<TimePoint> at, Termination how) {
      if (at && (!best || *at < best->first)) best = std::pair{*at, how};
    };
    if (script_.endsAfter) consider(record_->launchedAt + *script_.endsAfter, script_.ending);
    if (terminatedAt_ && script_.endsAfterTerminate)
      consider(*terminatedAt_ + *script_.endsAfterTerminate, Termination{true, SIGTERM});
    if (killedAt_) consider(*killedAt_ + script_.endsAfterKill, Termination{true, SIGKILL});
    return best;
  }
  std::optional<TimePoint> endTime() const {
    const auto end = earliestEnd();
    return end ? std::optional(end->first) : std::nullopt;
  }
  Termination ending() const { return earliestEnd()->second; }

  ManualExecutor& clock_;
  ScriptedProcessLauncher::Script script_;
  std::shared_ptr<ScriptedProcessLauncher::Record> record_;
  std::optional<TimePoint> terminatedAt_;
  std::optional<TimePoint> killedAt_;
};

}  // namespace

std::expected<std::unique_ptr<LaunchedProcess>, PlatformError> ScriptedProcessLauncher::launch(
    ChildProcess::Configuration configuration) {
  Script script;
  if (!scripts_.empty()) {
    script = std::move(scripts_.front());
    scripts_.pop_front();
  }
  if (script.launchError) return std::unexpected(*script.launchError);
  auto record = std::make_shared<Record>();
  record->configuration = std::move(configuration);
  record->launchedAt = clock_.now();
  launches_.push_back(record);
  return std::make_unique<ScriptedProcess>(clock_, std::move(script), std::move(record));
}

}  // namespace kiv
