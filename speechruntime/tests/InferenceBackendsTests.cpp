#include "speechruntime/InferenceBackends.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "speechruntime/WhisperShim.h"
#include "speechruntime/tests/WhisperTestFiles.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// A private temporary folder, removed with the object.
struct TemporaryFolder {
  fs::path path;
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "kiv-backends-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "module";
}

// Only the program's own install is searched: a copy installed above a build tree or a user's
// own install (the package's /usr/lib/kivvoice) is never taken.
TEST(InferenceBackendFolder, IsFoundOnlyInTheProgramsOwnInstall) {
  struct Case {
    const char* name;
    std::vector<const char*> modules;  // relative to the root
    const char* program;
    const char* buildTree;      // relative to the root; empty: none
    const char* installPrefix;  // likewise
    const char* expected;       // empty: none
  };
  const Case cases[] = {
      {"installed bundle", {"usr/lib/kivvoice/libggml-cpu-x64.so"},
       "usr/lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice", "", "", "usr/lib/kivvoice"},
      {"bundle moved elsewhere, modules beside it", {"bare/libggml-cpu-x64.so"},
       "bare/KivVoice.app/Contents/MacOS/KivVoice", "", "", "bare"},
      {"modules beside the program", {"bin/libggml-cpu-x64.so"}, "bin/program", "", "", "bin"},
      {"test program in the build tree", {"build/lib/kivvoice/libggml-cpu-haswell.so"},
       "build/speechruntime/kiv_speechruntime_tests", "build", "", "build/lib/kivvoice"},
      {"application bundle in the build tree",
       {"build/KivVeskVoice/libggml-base.so.0", "build/lib/kivvoice/libggml-cpu-x64.so"},
       "build/KivVeskVoice/KivVoice.app/Contents/MacOS/KivVoice", "build", "", "build/lib/kivvoice"},
      {"a build tree under an installed copy", {"lib/kivvoice/libggml-cpu-x64.so", "usr/lib/kivvoice/libggml-cpu-x64.so"},
       "work/build/speechruntime/kiv_speechruntime_tests", "work/build", "usr", ""},
      {"a program outside the build tree it names", {"build/lib/kivvoice/libggml-cpu-x64.so"}, "elsewhere/program",
       "build", "", ""},
      {"a user's install without modules", {"usr/lib/kivvoice/libggml-cpu-x64.so"},
       "home/u/.local/lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice", "", "usr", ""},
      {"a copy above the program", {"a/lib/kivvoice/libggml-cpu-x64.so", "lib/kivvoice/libggml-cpu-x64.so"},
       "a/b/c/program", "", "", ""},
      {"the prefix it was built for", {"opt/kiv/lib/kivvoice/libggml-cpu-x64.so"}, "opt/kiv/libexec/program", "",
       "opt/kiv", "opt/kiv/lib/kivvoice"},
      {"a prefix that only shares the start of the name", {"opt/kiv/lib/kivvoice/libggml-cpu-x64.so"},
       "opt/kiv2/libexec/program", "", "opt/kiv", ""},
      {"not a shared object", {"a/libggml-cpu-x64.so.txt", "a/lib/kivvoice/libggml-cpu-x64.so.txt"}, "a/program",
       "", "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder root;
    for (const char* module : c.modules) touch(root.path / module);
    auto at = [&](const char* relative) { return *relative ? root.path / relative : fs::path(); };
    const auto found = inferenceBackendFolderFor(root.path / c.program, {at(c.buildTree), at(c.installPrefix)});
    if (std::string(c.expected).empty()) {
      EXPECT_FALSE(found.has_value()) << *found;
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, root.path / c.expected);
    }
  }
}

// The build's own programs know the build tree their modules are copied to.
TEST(InferenceBackendFolder, ThisBuildsProgramsUseThisBuild) {
  const InferenceBackendInstall own = InferenceBackendInstall::builtIn();
  EXPECT_EQ(fs::weakly_canonical(own.buildTree / "lib" / "kivvoice"), fs::weakly_canonical(KIV_CPU_MODULE_DIR));
  const auto found = inferenceBackendFolderFor(own.buildTree / "speechruntime" / "any_program");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, own.buildTree / "lib" / "kivvoice");
}

// The modules are loaded once per process, so each case runs in a fresh one.
class InferenceBackendsLoad : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A processor without AVX2 gets the baseline module: with only that one present the speech
// runtime still loads a model and transcribes.
TEST_F(InferenceBackendsLoad, BaselineModuleAloneRunsTheSpeechModel) {
  EXPECT_EXIT(
      {
        TemporaryFolder folder;
        fs::copy_file(fs::path(KIV_CPU_MODULE_DIR) / "libggml-cpu-x64.so", folder.path / "libggml-cpu-x64.so");
        const InferenceBackends& loaded = loadInferenceBackendsFrom(folder.path);
        if (!loaded.ready || loaded.variant != "x64") std::_Exit(2);
        kiv_whisper_context* context =
            kiv_whisper_context_create(test::WhisperTestFiles::shared().multilingualModel().c_str());
        if (context == nullptr) std::_Exit(3);
        const std::vector<float> samples = test::syntheticSpeechSamples(2);
        if (kiv_whisper_transcribe(context, samples.data(), static_cast<std::int32_t>(samples.size()), "en", "", 2,
                                   nullptr, nullptr) != 0) {
          std::_Exit(4);
        }
        std::string text;
        for (std::int32_t i = 0; i < kiv_whisper_segment_count(context); ++i) text += kiv_whisper_segment_text(context, i);
        kiv_whisper_context_free(context);
        std::_Exit(text.find(test::whisperTestModelWord) != std::string::npos ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

// Where no module can run, a model is refused instead of whisper.cpp running without a CPU
// back-end, and the log says why.
TEST_F(InferenceBackendsLoad, NoUsableModuleRefusesTheModel) {
  EXPECT_EXIT(
      {
        TemporaryFolder folder;
        const InferenceBackends& loaded = loadInferenceBackendsFrom(folder.path);
        if (loaded.ready || !loaded.variant.empty()) std::_Exit(2);
        const bool refused =
            kiv_whisper_context_create(test::WhisperTestFiles::shared().multilingualModel().c_str()) == nullptr;
        std::_Exit(refused ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "event=cpu_modules_unusable");
}

// The build's own programs find the build's modules through their location, and the best one
// this processor runs is chosen.
TEST_F(InferenceBackendsLoad, ProgramInTheBuildTreeLoadsTheBuildsModules) {
  EXPECT_EXIT(
      {
        const InferenceBackends& loaded = loadInferenceBackends();
        const bool ok = loaded.ready && loaded.folder == fs::path(KIV_CPU_MODULE_DIR) &&
                        fs::exists(loaded.folder / ("libggml-cpu-" + loaded.variant + ".so"));
        std::_Exit(ok ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "event=cpu_module_loaded variant=");
}

}  // namespace
}  // namespace kiv
