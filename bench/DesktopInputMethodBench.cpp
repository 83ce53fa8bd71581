// The input-method route into a real Qt line edit through the user's IBus daemon: one bridge
// request from the application to the helper, which selects its engine, waits for the field's
// input context, commits the text and selects the user's keyboard engine again. Timed from the
// submission to the helper's answer and to the text being readable in the field. Compare with
// bench_desktop_paste, the paste route into the same window.
//
// Both ends are genuine programs, as in bench_inputmethod: started normally, this program lays
// out a temporary home with the installed helper (the test build) and a copy of itself as the
// application bundle at the QA path, and runs that copy, which starts its own X server, buses,
// window manager, IBus daemon, target window and helper. Do not run it while the helper's tests run.
#include "inputbridge/CodeSignatureManifest.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/KivVoiceInputMethodRequestGate.h"
#include "inputbridge/UniqueFd.h"
#include "platform/Bundle.h"
#include "platform/linux/X11DesktopConnection.h"
#include "platform/linux/X11Workspace.h"

#include "bench/Percentile.h"
#include "common/PrivateFiles.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/IBusDaemon.h"
#include "testsupport/TargetWindow.h"
#include "testsupport/WindowManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kiv;
using Clock = std::chrono::steady_clock;
using bench::percentile;

const char* const stagedVariable = "KIV_BENCH_STAGED";
const std::string helperInfo =
    R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":"bench","KivVoiceAdHocQAMode":true})";

void place(const fs::path& from, const fs::path& bundle, const std::string& name, const std::string& identifier,
           const std::string& info) {
  auto exe = bundle / "Contents/MacOS" / name;
  fs::create_directories(exe.parent_path());
  fs::copy_file(from, exe, fs::copy_options::overwrite_existing);
  UniqueFd fd(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
  CodeSignatureManifest manifest;
  manifest.bundleIdentifier = manifest.signingIdentifier = identifier;
  manifest.executableSHA256 = sha256OfDescriptor(fd.get()).value_or(std::vector<std::uint8_t>{});
  (void)writeFileAtomically(CodeSignatureManifest::pathBeside(exe), manifest.render());
  (void)writeFileAtomically(bundle / "Contents/Info.json", info);
}

int stageAndRun(char** argv) {
  std::string pattern = (fs::temp_directory_path() / "kivbench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path tmp = fs::canonical(pattern), home = tmp / "home";
  const fs::path application = tmp / "KivVoice.app", qaPath = fs::path(KIV_QA_TREE) / "Applications/KivVoice.app";
  if (fs::exists(fs::symlink_status(qaPath))) {
    std::fprintf(stderr, "%s is in use (are the helper's tests running?)\n", qaPath.c_str());
    return 1;
  }
  place(KIV_HELPER_TEST_BUILD, KivVoiceInputMethodClient::shippedCompanionURL(application), "KivVoiceInputMethod",
        "com.kivvoice.inputmethod", helperInfo);
  place(fs::read_symlink("/proc/self/exe"), application, "KivVoice", "com.kivvoice.app",
        R"({"CFBundleIdentifier":"com.kivvoice.app","KivVoiceAdHocQAMode":true})");
  fs::create_directories(qaPath.parent_path());
  fs::create_directory_symlink(application, qaPath);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv(stagedVariable, "1", 1);
  auto self = application / "Contents/MacOS/KivVoice";
  argv[0] = const_cast<char*>(self.c_str());
  int status = 1;
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) == 0) ::waitpid(pid, &status, 0);
  std::error_code ec;
  fs::remove_all(KIV_QA_TREE, ec);
  fs::remove_all(tmp, ec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct Desktop {
  testing::DesktopSession session;
  testing::WindowManager windowManager;
  testing::IBusDaemon ibus;
  std::unique_ptr<testing::TargetWindow> window;
  pid_t helper = -1;

  Desktop() {
    ::setenv("QT_IM_MODULE", "ibus", 1);
    // The helper runs from the application's bundle.
    auto helperPath = KivVoiceInputMethodClient::shippedCompanionURL(Bundle::main()->bundleURL()) /
                      "Contents/MacOS/KivVoiceInputMethod";
    char* helperArgv[] = {const_cast<char*>(helperPath.c_str()), nullptr};
    if (::posix_spawn(&helper, helperPath.c_str(), nullptr, nullptr, helperArgv, environ) != 0) helper = -1;
    for (int i = 0; i < 2000 && !ibus.listsEngine("com.kivvoice.inputmethod"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The field's input context has the daemon's focus before the first request, as the tests
    // wait for it: on a busy machine half a second was not always enough.
    const auto before = ibus.focusedInputContext();
    window = std::make_unique<testing::TargetWindow>();
    window->focus("lineEdit");
    ibus.waitForFocusedInputContextOtherThan(before, std::chrono::seconds(10));
  }
  ~Desktop() {
    window.reset();
    if (helper > 0) {
      ::kill(helper, SIGTERM);
      ::waitpid(helper, nullptr, 0);
    }
  }
};

void BM_RequestToTextInTheField(benchmark::State& state) {
  // The client after the desktop: it finds the helper's socket in the desktop's runtime folder.
  Desktop d;
  auto bundle = Bundle::main();
  auto client = KivVoiceInputMethodClient::make(bundle->bundleURL(), bundle->infoDictionary());
  if (!client) return state.SkipWithError("no client: the application copy is not genuine");
  X11Workspace workspace(std::make_shared<X11DesktopConnection>(), &KivVoiceInputMethodRequestGate::isValidBundleIdentifier);
  auto front = workspace.frontmostApplication();
  if (!front || !front->bundleIdentifier) return state.SkipWithError("no application in front");
  std::vector<double> answered, readable;
  const std::string text = "Meet at 10:30 in room 4.";
  for (auto _ : state) {
    state.PauseTiming();
    d.window->setText("lineEdit", "");
    KivVoiceInputMethodInsertRequest request;
    request.requestID = Uuid::random();
    request.targetProcessIdentifier = front->processIdentifier;
    request.targetBundleIdentifier = *front->bundleIdentifier;
    request.issuedAt = bridgeDateNow();
    request.expiresAt = request.issuedAt + std::chrono::seconds(5);
    request.finalizedText = text;
    state.ResumeTiming();
    const auto start = Clock::now();
    const auto response = client->submit(request, bridgeDateNow());
    const auto answer = Clock::now();
    bool landed = false;
    for (int i = 0; i < 5000 && !landed; ++i) {
      landed = d.window->state("lineEdit").text == text;
      if (!landed) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto end = Clock::now();
    state.PauseTiming();
    if (response != KivVoiceInputMethodResponse::accepted || !landed) {
      state.SkipWithError("the text did not arrive through the route");
      break;
    }
    answered.push_back(std::chrono::duration<double, std::milli>(answer - start).count());
    readable.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    // The user's engine is back before the next request, as between two dictations.
    if (!d.ibus.waitForGlobalEngine(testing::IBusDaemon::userEngine, std::chrono::seconds(2))) {
      state.SkipWithError("the user's engine did not come back");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["answered_p50_ms"] = percentile(answered, 0.5);
  state.counters["answered_p95_ms"] = percentile(answered, 0.95);
  state.counters["readable_p50_ms"] = percentile(readable, 0.5);
  state.counters["readable_p95_ms"] = percentile(readable, 0.95);
}
BENCHMARK(BM_RequestToTextInTheField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv(stagedVariable)) return stageAndRun(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
