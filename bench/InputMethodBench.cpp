// One request from the application to the running helper and back, ending "blocked" (this
// system's desktop never has an active input session), beside the SHA-256 of each program's
// executable: the helper hashes the application's for every connection, and the application
// the helper's.
//
// Both ends must be genuine programs: the helper is the test build (its QA application path
// lies in the build tree), and this program plays the application. Started normally, it lays
// out a temporary home with the installed helper and a copy of itself as the application
// bundle, points the QA path at that bundle, starts the helper, runs its copy with the same
// arguments, and removes everything again. Do not run it while the helper's tests run.
#include "inputbridge/CodeSignatureManifest.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/UniqueFd.h"
#include "platform/Bundle.h"

#include "common/PrivateFiles.h"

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

const char* const stagedVariable = "KIV_BENCH_STAGED";

std::vector<std::uint8_t> sha256Of(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto digest = fd ? sha256OfDescriptor(fd.get()) : std::nullopt;
  return digest ? *digest : std::vector<std::uint8_t>{};
}

void place(const fs::path& from, const fs::path& bundle, const std::string& name, const std::string& identifier,
           const std::string& info) {
  auto exe = bundle / "Contents/MacOS" / name;
  fs::create_directories(exe.parent_path());
  fs::copy_file(from, exe, fs::copy_options::overwrite_existing);
  CodeSignatureManifest manifest;
  manifest.bundleIdentifier = manifest.signingIdentifier = identifier;
  manifest.executableSHA256 = sha256Of(exe);
  (void)writeFileAtomically(CodeSignatureManifest::pathBeside(exe), manifest.render());
  (void)writeFileAtomically(bundle / "Contents/Info.json", info);
}

pid_t spawn(const fs::path& program, char** argv) {
  pid_t pid = -1;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

int stageAndRun(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "kivbench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path tmp = fs::canonical(pattern), run = tmp / "run", home = tmp / "home";
  const fs::path application = tmp / "KivVoice.app", qaPath = fs::path(KIV_QA_TREE) / "Applications/KivVoice.app";
  if (fs::exists(fs::symlink_status(qaPath))) {
    std::fprintf(stderr, "%s is in use (are the helper's tests running?)\n", qaPath.c_str());
    return 1;
  }
  fs::create_directories(run);
  ::chmod(run.c_str(), 0700);
  const std::string helperInfo =
      R"({"CFBundleIdentifier":"com.kivvoice.inputmethod","InputMethodConnectionName":"bench","KivVoiceAdHocQAMode":true})";
  // The helper runs from the application's bundle.
  auto installed = KivVoiceInputMethodClient::shippedCompanionURL(application);
  place(KIV_HELPER_TEST_BUILD, installed, "KivVoiceInputMethod", "com.kivvoice.inputmethod", helperInfo);
  place(fs::read_symlink("/proc/self/exe"), application, "KivVoice", "com.kivvoice.app",
        R"({"CFBundleIdentifier":"com.kivvoice.app","KivVoiceAdHocQAMode":true})");
  fs::create_directories(qaPath.parent_path());
  fs::create_directory_symlink(application, qaPath);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);

  auto helperPath = installed / "Contents/MacOS/KivVoiceInputMethod";
  char* helperArgv[] = {const_cast<char*>(helperPath.c_str()), nullptr};
  pid_t helper = spawn(helperPath, helperArgv);
  auto socket = KivVoiceInputBridgeSocketLocation::socketURL(run);
  for (int i = 0; i < 2000 && !fs::exists(fs::symlink_status(socket)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  ::setenv(stagedVariable, "1", 1);
  auto self = application / "Contents/MacOS/KivVoice";
  argv[0] = const_cast<char*>(self.c_str());
  int status = 1;
  if (pid_t benchmark = spawn(self, argv); benchmark > 0) ::waitpid(benchmark, &status, 0);
  (void)argc;

  if (helper > 0) {
    ::kill(helper, SIGTERM);
    ::waitpid(helper, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(KIV_QA_TREE, ec);
  fs::remove_all(tmp, ec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The helper's executable as the staged application finds it.
fs::path helperExecutable() {
  return KivVoiceInputMethodClient::shippedCompanionURL(Bundle::main()->bundleURL()) /
         "Contents/MacOS/KivVoiceInputMethod";
}

void BM_RoundTripEndsBlocked(benchmark::State& state) {
  auto bundle = Bundle::main();
  auto client = KivVoiceInputMethodClient::make(bundle->bundleURL(), bundle->infoDictionary());
  if (!client) return state.SkipWithError("no client: the application copy is not genuine");
  for (auto _ : state) {
    KivVoiceInputMethodInsertRequest request;
    request.requestID = Uuid::random();
    request.targetProcessIdentifier = 4242;
    request.targetBundleIdentifier = "com.example.editor";
    request.issuedAt = bridgeDateNow();
    request.expiresAt = request.issuedAt + std::chrono::seconds(5);
    request.finalizedText = "Meet at 10:30 in room 4.";
    if (client->submit(request, bridgeDateNow()) != KivVoiceInputMethodResponse::blocked)
      return state.SkipWithError("the helper did not answer blocked");
  }
}
BENCHMARK(BM_RoundTripEndsBlocked)->Unit(benchmark::kMillisecond);

// What the helper hashes for each connection: the application's executable.
void BM_HashApplicationExecutable(benchmark::State& state) {
  auto path = fs::read_symlink("/proc/self/exe");
  for (auto _ : state) benchmark::DoNotOptimize(sha256Of(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
  state.SetLabel(std::to_string(fs::file_size(path) / 1024) + " KiB");
}
BENCHMARK(BM_HashApplicationExecutable)->Unit(benchmark::kMillisecond);

// What the application hashes for each connection: the helper's executable.
void BM_HashHelperExecutable(benchmark::State& state) {
  auto path = helperExecutable();
  for (auto _ : state) benchmark::DoNotOptimize(sha256Of(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
  state.SetLabel(std::to_string(fs::file_size(path) / 1024) + " KiB");
}
BENCHMARK(BM_HashHelperExecutable)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv(stagedVariable)) return stageAndRun(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
