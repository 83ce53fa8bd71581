#include "platform/linux/ChildProcessLauncher.h"

namespace kiv {
namespace {

class LaunchedChildProcess final : public LaunchedProcess {
 public:
  explicit LaunchedChildProcess(std::shared_ptr<ChildProcess> child) : child_(std::move(child)) {}

  std::expected<void, PlatformError> writeStandardInput(std::span<const std::uint8_t> bytes,
                                                        Duration timeout) override {
    return child_->writeStandardInput(bytes, std::chrono::steady_clock::now() + timeout);
  }
  void closeStandardInput() override { child_->closeStandardInput(); }
  bool waitForEnd(Duration timeout) override {
    return child_->waitUntilEnded(std::chrono::steady_clock::now() + timeout);
  }
  bool isRunning() const override { return child_->isRunning(); }
  std::optional<Termination> termination() const override { return child_->termination(); }
  void sendSignal(int signal) override { child_->sendSignal(signal); }
  void signalRemainingGroup(int signal) override { child_->signalRemainingGroup(signal); }

 private:
  std::shared_ptr<ChildProcess> child_;
};

}  // namespace

std::expected<std::unique_ptr<LaunchedProcess>, PlatformError> ChildProcessLauncher::launch(
    ChildProcess::Configuration configuration) {
  configuration.connectsStandardOutput = false;
  auto child = ChildProcess::start(std::move(configuration));
  if (!child) return std::unexpected(child.error());
  return std::make_unique<LaunchedChildProcess>(std::move(*child));
}

}  // namespace kiv
