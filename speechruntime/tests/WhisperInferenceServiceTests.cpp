#include "speechruntime/WhisperInferenceService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <chrono>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "common/ManualExecutor.h"
#include "common/Processors.h"
#include "common/TextUnits.h"
#include "common/tests/LogRecorder.h"
#include "common/tests/PinnedToProcessors.h"
#include "common/tests/StandardErrorCapture.h"
#include "speechruntime/tests/WhisperTestFiles.h"

namespace kiv {
namespace {

using test::WhisperTestFiles;
using Result = WhisperInferenceService::Result<WhisperTranscription>;

WhisperInferenceError error(WhisperInferenceError::Case c) { return WhisperInferenceError(c); }

// A whisper.cpp stand-in with scripted answers. It logs every call, so a test can tell what
// the runtime did and in which order; the runtime calls it on its own thread, and the test reads
// the log only after the call it waited for has completed.
class ScriptedEngine final : public WhisperEngine {
 public:
  struct Model {
    std::string path;
  };

  std::vector<std::string> log;
  std::vector<std::string> unloadable;  // paths whose load fails
  std::vector<float> probabilities;     // per language id; empty: all zero
  std::int32_t detectResult = 0;
  std::int32_t status = 0;
  std::vector<const char*> segments{" Hello", " world. "};
  std::function<void()> onDetect;     // runs inside language identification
  std::function<void()> onDecode;     // runs inside decoding, before its abort check
  std::function<void()> afterDecode;  // runs once decoding is over, before it returns
  std::string decodedLanguage;
  std::string decodedPrompt;
  std::int32_t threads = 0;
  int abortedDecodes = 0;

  kiv_whisper_context* createContext(const char* path) override {
    log.push_back(std::string("load ") + path);
    if (std::ranges::find(unloadable, path) != unloadable.end()) return nullptr;
    return reinterpret_cast<kiv_whisper_context*>(new Model{path});
  }
  void freeContext(kiv_whisper_context* context) override {
    auto* model = reinterpret_cast<Model*>(context);
    log.push_back("free " + model->path);
    delete model;
  }
  std::int32_t detectLanguage(kiv_whisper_context*, const float*, std::int32_t, std::int32_t, float* p,
                              std::int32_t n) override {
    log.push_back("detect");
    if (onDetect) onDetect();
    for (std::int32_t i = 0; i < n && static_cast<std::size_t>(i) < probabilities.size(); ++i) p[i] = probabilities[i];
    return detectResult;
  }
  std::int32_t transcribe(kiv_whisper_context*, const float*, std::int32_t, const char* language, const char* prompt,
                          std::int32_t threadCount, kiv_whisper_abort_callback abort, void* userData) override {
    log.push_back("decode");
    decodedLanguage = language;
    decodedPrompt = prompt;
    threads = threadCount;
    if (onDecode) onDecode();
    if (abort(userData)) {
      ++abortedDecodes;
      return -6;  // what whisper.cpp reports for an aborted encoder
    }
    if (afterDecode) afterDecode();
    return status;
  }
  std::int32_t segmentCount(kiv_whisper_context*) override { return static_cast<std::int32_t>(segments.size()); }
  const char* segmentText(kiv_whisper_context*, std::int32_t index) override {
    return segments[static_cast<std::size_t>(index)];
  }
};

struct Call {
  std::vector<float> samples = std::vector<float>(32000, 0.1f);
  std::filesystem::path model = WhisperTestFiles::shared().placeholder("a.bin");
  std::string language = "en";
  std::vector<std::string> preferred = {};
  std::string prompt = "";
  std::shared_ptr<WhisperCancellation> cancellation = std::make_shared<WhisperCancellation>();
};

// Runs the main executor until `done` holds; completions arrive there from the runtime's queue.
template <class Done>
void drain(ManualExecutor& main, Done done) {
  while (!done()) {
    if (!main.waitForWork(std::chrono::minutes(5))) {
      ADD_FAILURE() << "the runtime never completed";
      std::abort();
    }
    main.runUntilIdle();
  }
}

Result transcribe(ManualExecutor& main, WhisperInferenceService& service, Call call) {
  std::optional<Result> out;
  service.transcribeWithLanguage(std::move(call.samples), std::move(call.model), std::move(call.language),
                                 std::move(call.preferred), std::move(call.prompt), std::move(call.cancellation),
                                 [&](Result result) { out = std::move(result); });
  drain(main, [&] { return out.has_value(); });
  return std::move(*out);
}

WhisperInferenceService::Result<void> prepare(ManualExecutor& main, WhisperInferenceService& service,
                                              const std::filesystem::path& path) {
  std::optional<WhisperInferenceService::Result<void>> out;
  service.prepareModel(path, [&](auto result) { out = std::move(result); });
  drain(main, [&] { return out.has_value(); });
  return std::move(*out);
}

void unload(ManualExecutor& main, WhisperInferenceService& service) {
  bool done = false;
  service.unload([&] { done = true; });
  drain(main, [&] { return done; });
}

class WhisperInferenceServiceScripted : public ::testing::Test {
 protected:
  ManualExecutor main;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  WhisperInferenceService service{main, engine};
  const std::string model = WhisperTestFiles::shared().placeholder("a.bin").string();
  const std::string other = WhisperTestFiles::shared().placeholder("b.bin").string();
};

TEST_F(WhisperInferenceServiceScripted, RefusesBeforeAnyModelWork) {
  auto cancelled = std::make_shared<WhisperCancellation>();
  cancelled->cancel();
  struct Case {
    const char* name;
    Call call;
    WhisperInferenceError expected;
  };
  const std::vector<Case> cases = {
      {"no samples", {.samples = {}}, error(WhisperInferenceError::InvalidAudio{})},
      {"no samples wins over cancellation", {.samples = {}, .cancellation = cancelled},
       error(WhisperInferenceError::InvalidAudio{})},
      {"cancelled before the work", {.cancellation = cancelled}, error(WhisperInferenceError::Cancelled{})},
      {"cancellation wins over a bad language", {.language = "xx", .cancellation = cancelled},
       error(WhisperInferenceError::Cancelled{})},
      {"unknown language", {.language = "xx"}, error(WhisperInferenceError::UnsupportedLanguage{})},
      {"nine preferred languages with a fixed language", {.preferred = std::vector<std::string>(9, "en")},
       error(WhisperInferenceError::UnsupportedLanguage{})},
      {"automatic among the preferred", {.preferred = {"de", "automatic"}},
       error(WhisperInferenceError::UnsupportedLanguage{})},
      {"unknown preferred language", {.language = "auto", .preferred = {"xx"}},
       error(WhisperInferenceError::UnsupportedLanguage{})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transcribe(main, service, c.call), std::unexpected(c.expected)) << c.name;
  }
  EXPECT_TRUE(engine->log.empty());
}

TEST_F(WhisperInferenceServiceScripted, KeepsOneModelLoadedAndReplacesItOnlyOnSuccess) {
  ASSERT_TRUE(prepare(main, service, model));
  ASSERT_TRUE(prepare(main, service, model));
  ASSERT_TRUE(transcribe(main, service, {.model = model}));
  EXPECT_EQ(engine->log, (std::vector<std::string>{"load " + model, "decode"}));

  // The new model stands before the old one is freed.
  engine->log.clear();
  ASSERT_TRUE(prepare(main, service, other));
  EXPECT_EQ(engine->log, (std::vector<std::string>{"load " + other, "free " + model}));

  // Failed loads keep the model there was: an unreadable file is not even handed to whisper.cpp.
  engine->log.clear();
  engine->unloadable = {model};
  const auto missing = WhisperTestFiles::shared().missing();
  EXPECT_EQ(prepare(main, service, missing), std::unexpected(error(WhisperInferenceError::ModelLoadFailed{})));
  EXPECT_EQ(prepare(main, service, model), std::unexpected(error(WhisperInferenceError::ModelLoadFailed{})));
  EXPECT_EQ(transcribe(main, service, {.model = missing}), std::unexpected(error(WhisperInferenceError::ModelLoadFailed{})));
  ASSERT_TRUE(transcribe(main, service, {.model = other}));
  EXPECT_EQ(engine->log, (std::vector<std::string>{"load " + model, "decode"}));

  engine->log.clear();
  unload(main, service);
  unload(main, service);
  EXPECT_EQ(engine->log, (std::vector<std::string>{"free " + other}));
}

TEST_F(WhisperInferenceServiceScripted, PassesCanonicalLanguageBoundedPromptAndThreads) {
  std::string prompt;
  for (int i = 0; i < 600; ++i) prompt += "\xC3\xA9";  // é, two bytes each
  auto result = transcribe(main, service, {.language = "english", .prompt = prompt + "\xFF"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Hello world.");
  EXPECT_EQ(result->languageCode, "en");
  EXPECT_EQ(result->detection, std::nullopt);
  EXPECT_EQ(engine->decodedLanguage, "en");
  EXPECT_EQ(scalarCount(engine->decodedPrompt), 512u);
  EXPECT_GE(engine->threads, 1);
  EXPECT_LE(engine->threads, 4);

  // Invalid UTF-8 in the prompt is repaired before it is cut.
  ASSERT_TRUE(transcribe(main, service, {.prompt = "a\xFF"}));
  EXPECT_EQ(engine->decodedPrompt, "a\xEF\xBF\xBD");
}

TEST_F(WhisperInferenceServiceScripted, DetectsLanguageWhenAutomatic) {
  engine->probabilities = std::vector<float>(100, 0.0f);
  engine->probabilities[2] = 0.3f;  // de
  engine->probabilities[7] = 0.2f;  // ja
  auto result = transcribe(main, service, {.samples = std::vector<float>(8000, 0.1f), .language = "automatic",
                                     .preferred = {"japanese"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->languageCode, "ja");
  EXPECT_EQ(result->detection, (WhisperLanguageDetection{"ja", 0.2f, true, true}));
  EXPECT_EQ(engine->decodedLanguage, "ja");
  EXPECT_EQ(engine->log, (std::vector<std::string>{"load " + model, "detect", "decode"}));
}

TEST_F(WhisperInferenceServiceScripted, ReportsEachDecodingFailure) {
  struct Case {
    const char* name;
    std::function<void(ScriptedEngine&)> script;
    std::string language;
    WhisperInferenceError expected;
  };
  const std::vector<Case> cases = {
      {"detection refused", [](ScriptedEngine& e) { e.detectResult = -1; }, "auto",
       error(WhisperInferenceError::LanguageDetectionFailed{})},
      {"no probable language", [](ScriptedEngine& e) { e.probabilities.clear(); }, "auto",
       error(WhisperInferenceError::LanguageDetectionFailed{})},
      {"decoder status", [](ScriptedEngine& e) { e.status = 7; }, "en",
       error(WhisperInferenceError::TranscriptionFailed{7})},
      {"missing segment text", [](ScriptedEngine& e) { e.segments = {" ok", nullptr}; }, "en",
       error(WhisperInferenceError::InvalidOutput{})},
      {"segment text not UTF-8", [](ScriptedEngine& e) { e.segments = {" caf\xC3", "\xA9"}; }, "en",
       error(WhisperInferenceError::InvalidOutput{})},
      {"white space only", [](ScriptedEngine& e) { e.segments = {" \n", "\t\xE3\x80\x80 \xC2\xA0"}; }, "en",
       error(WhisperInferenceError::InvalidAudio{})},
      {"no segments", [](ScriptedEngine& e) { e.segments = {}; }, "en", error(WhisperInferenceError::InvalidAudio{})},
  };
  for (const Case& c : cases) {
    auto scripted = std::make_shared<ScriptedEngine>();
    scripted->probabilities = std::vector<float>(100, 0.0f);
    scripted->probabilities[0] = 0.9f;
    c.script(*scripted);
    WhisperInferenceService local(main, scripted);
    EXPECT_EQ(transcribe(main, local, {.language = c.language}), std::unexpected(c.expected)) << c.name;
  }
}

TEST(WhisperInferenceServiceCancellation, WinsOverWhateverTheModelReports) {
  struct Case {
    const char* name;
    std::string language;
    std::function<void(ScriptedEngine&, std::function<void()>)> script;
    std::vector<std::string> log;
    int abortedDecodes;
  };
  const std::string model = WhisperTestFiles::shared().placeholder("a.bin").string();
  const std::vector<Case> cases = {
      {"set while decoding: whisper.cpp stops at its abort check", "en",
       [](ScriptedEngine& e, auto cancel) { e.onDecode = cancel; }, {"load " + model, "decode"}, 1},
      {"set after a decode that succeeded", "en", [](ScriptedEngine& e, auto cancel) { e.afterDecode = cancel; },
       {"load " + model, "decode"}, 0},
      {"set after a decode that failed", "en",
       [](ScriptedEngine& e, auto cancel) {
         e.status = 7;
         e.afterDecode = cancel;
       },
       {"load " + model, "decode"}, 0},
      {"set during detection: decoding never starts", "auto",
       [](ScriptedEngine& e, auto cancel) { e.onDetect = cancel; }, {"load " + model, "detect"}, 0},
      {"set during a detection that failed", "auto",
       [](ScriptedEngine& e, auto cancel) {
         e.detectResult = -2;
         e.onDetect = cancel;
       },
       {"load " + model, "detect"}, 0},
  };
  for (const Case& c : cases) {
    auto engine = std::make_shared<ScriptedEngine>();
    engine->probabilities = std::vector<float>(100, 0.0f);
    engine->probabilities[0] = 0.9f;
    auto cancellation = std::make_shared<WhisperCancellation>();
    c.script(*engine, [cancellation] { cancellation->cancel(); });
    ManualExecutor main;
    WhisperInferenceService service(main, engine);
    EXPECT_EQ(transcribe(main, service, {.language = c.language, .cancellation = cancellation}),
              std::unexpected(error(WhisperInferenceError::Cancelled{})))
        << c.name;
    EXPECT_EQ(engine->log, c.log) << c.name;
    EXPECT_EQ(engine->abortedDecodes, c.abortedDecodes) << c.name;
  }
}

TEST_F(WhisperInferenceServiceScripted, TrimsJoinsAndBoundsTheTranscript) {
  // 20000 two-byte scalars spread over segments that split nowhere but between scalars.
  std::string long_;
  for (int i = 0; i < 10000; ++i) long_ += "\xC3\xA9";
  const std::string head = "\n " + long_, tail = long_ + " \n";
  engine->segments = {head.c_str(), tail.c_str()};
  auto result = transcribe(main, service, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(scalarCount(result->text), 16000u);
  EXPECT_EQ(result->text, (long_ + long_).substr(0, 32000));

  engine->segments = {" one", "two", " three "};
  std::optional<WhisperInferenceService::Result<std::string>> text;
  service.transcribe(std::vector<float>(10, 0.0f), model, "en", "", std::make_shared<WhisperCancellation>(),
                     [&](auto r) { text = std::move(r); });
  drain(main, [&] { return text.has_value(); });
  EXPECT_EQ(*text, std::string("onetwo three"));
}

TEST_F(WhisperInferenceServiceScripted, RunsOperationsOneAtATimeInArrivalOrder) {
  std::vector<std::string> order;
  auto note = [&](std::string what) { order.push_back(std::move(what)); };
  {
    WhisperInferenceService local(main, engine);
    local.prepareModel(other, [&](auto) { note("prepared"); });
    local.transcribeWithLanguage(std::vector<float>(10, 0.0f), model, "en", {}, "",
                                 std::make_shared<WhisperCancellation>(), [&](auto) { note("transcribed"); });
    local.unload([&] { note("unloaded"); });
    local.prepareModel(model, nullptr);
    // Leaving the scope finishes everything asked for, then frees the model.
  }
  main.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"prepared", "transcribed", "unloaded"}));
  EXPECT_EQ(engine->log, (std::vector<std::string>{"load " + other, "load " + model, "free " + other, "decode",
                                                   "free " + model, "load " + model, "free " + model}));
}

// whisper.cpp through the shim, watched: counts loads and frees, and can act inside a decode.
class ObservedShimEngine final : public WhisperEngine {
 public:
  int loads = 0;
  int frees = 0;
  std::function<void()> onDecode;

  kiv_whisper_context* createContext(const char* path) override {
    ++loads;
    return inner_->createContext(path);
  }
  void freeContext(kiv_whisper_context* context) override {
    ++frees;
    inner_->freeContext(context);
  }
  std::int32_t detectLanguage(kiv_whisper_context* c, const float* s, std::int32_t n, std::int32_t t, float* p,
                              std::int32_t k) override {
    return inner_->detectLanguage(c, s, n, t, p, k);
  }
  std::int32_t transcribe(kiv_whisper_context* c, const float* s, std::int32_t n, const char* language,
                          const char* prompt, std::int32_t t, kiv_whisper_abort_callback abort, void* u) override {
    if (onDecode) onDecode();
    return inner_->transcribe(c, s, n, language, prompt, t, abort, u);
  }
  std::int32_t segmentCount(kiv_whisper_context* c) override { return inner_->segmentCount(c); }
  const char* segmentText(kiv_whisper_context* c, std::int32_t i) override { return inner_->segmentText(c, i); }

 private:
  std::shared_ptr<WhisperEngine> inner_ = makeShimWhisperEngine();
};

class WhisperInferenceServiceOnModel : public ::testing::Test {
 protected:
  ManualExecutor main;
  std::shared_ptr<ObservedShimEngine> engine = std::make_shared<ObservedShimEngine>();
  WhisperInferenceService service{main, engine};
  test::WhisperTestFiles& files = WhisperTestFiles::shared();
  std::vector<float> speech = test::syntheticSpeechSamples(2);
};

TEST_F(WhisperInferenceServiceOnModel, DetectsDecodesAndKeepsTheModelLoaded) {
  const auto model = files.multilingualModel();
  auto detected = transcribe(main, service, {.samples = speech, .model = model, .language = "auto", .preferred = {"en"}});
  ASSERT_TRUE(detected) << detected.error().errorDescription();
  EXPECT_EQ(detected->text, test::whisperTestModelWord);
  EXPECT_EQ(detected->languageCode, test::whisperTestModelLanguage);
  ASSERT_TRUE(detected->detection);
  EXPECT_EQ(detected->detection->code, test::whisperTestModelLanguage);
  EXPECT_GT(detected->detection->probability, 0.9f);
  EXPECT_FALSE(detected->detection->needsReview);
  EXPECT_FALSE(detected->detection->preferredLanguageApplied);

  auto fixed = transcribe(main, service, {.samples = speech, .model = model, .language = "en", .prompt = "Kiv Voice."});
  ASSERT_TRUE(fixed) << fixed.error().errorDescription();
  EXPECT_EQ(*fixed, (WhisperTranscription{std::string(test::whisperTestModelWord), "en", std::nullopt}));

  auto brief = transcribe(main, service, {.samples = test::syntheticSpeechSamples(0.5), .model = model, .language = "auto"});
  ASSERT_TRUE(brief) << brief.error().errorDescription();
  EXPECT_TRUE(brief->detection->needsReview);

  ASSERT_TRUE(prepare(main, service, model));
  EXPECT_EQ(engine->loads, 1);
  EXPECT_EQ(engine->frees, 0);
}

TEST_F(WhisperInferenceServiceOnModel, ModelsThatCannotServeTheRequestFail) {
  const WhisperInferenceError loadFailed = WhisperInferenceError::ModelLoadFailed{};
  EXPECT_EQ(transcribe(main, service, {.samples = speech, .model = files.garbage()}), std::unexpected(loadFailed));
  EXPECT_EQ(transcribe(main, service, {.samples = speech, .model = files.truncated()}), std::unexpected(loadFailed));

  // An English-only model decodes English but cannot tell languages apart.
  const auto english = files.englishModel();
  EXPECT_EQ(transcribe(main, service, {.samples = speech, .model = english, .language = "auto"}),
            std::unexpected(error(WhisperInferenceError::LanguageDetectionFailed{})));
  auto decoded = transcribe(main, service, {.samples = speech, .model = english, .language = "en"});
  ASSERT_TRUE(decoded) << decoded.error().errorDescription();
  EXPECT_EQ(decoded->text, test::whisperTestModelWord);
}

TEST_F(WhisperInferenceServiceOnModel, CancellationStopsWhisperAndLeavesTheModelReady) {
  const auto model = files.multilingualModel();
  auto cancellation = std::make_shared<WhisperCancellation>();
  engine->onDecode = [cancellation] { cancellation->cancel(); };
  EXPECT_EQ(transcribe(main, service, {.samples = speech, .model = model, .cancellation = cancellation}),
            std::unexpected(error(WhisperInferenceError::Cancelled{})));

  engine->onDecode = nullptr;
  auto next = transcribe(main, service, {.samples = speech, .model = model});
  ASSERT_TRUE(next) << next.error().errorDescription();
  EXPECT_EQ(engine->loads, 1);
}

// Only with a real model named by KIVVOICE_WHISPER_MODEL: transcribes a spoken sentence.
TEST(WhisperInferenceServiceThreads, FollowTheProcessorsTheProcessMayRunOn) {
  if (activeProcessorCount() < 2) GTEST_SKIP() << "needs two processors";
  // As under taskset -c 6,7: four threads on two processors would spin at every barrier.
  kiv::testing::PinnedToProcessors two(2);
  ASSERT_TRUE(two.pinned());
  const int threads = whisperThreadCount();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, 2);
  ManualExecutor main;
  auto engine = std::make_shared<ScriptedEngine>();
  WhisperInferenceService service(main, engine);  // its queue runs on the same two processors
  ASSERT_TRUE(transcribe(main, service, {}));
  // Fewer while other work keeps those processors busy.
  EXPECT_GE(engine->threads, 1);
  EXPECT_LE(engine->threads, 2);
}

TEST(WhisperLibraryLogs, GoToTheLoggerNeverToStandardError) {
  auto& files = WhisperTestFiles::shared();
  const std::filesystem::path models[] = {files.multilingualModel(), files.englishModel(), files.garbage()};
  kiv::testing::LogRecorder log;
  std::string written;
  {
    kiv::testing::StandardErrorCapture capture;
    ManualExecutor main;
    WhisperInferenceService service(main);
    EXPECT_TRUE(prepare(main, service, models[0]));
    EXPECT_TRUE(prepare(main, service, models[1]));
    EXPECT_FALSE(prepare(main, service, models[2]));
    written = capture.text();
  }
  EXPECT_EQ(written, "");
  // The refused file is among the errors.
  // The first model of the process also loads the CPU module, which says which one.
  log.expectLibraryLinesOnly({"whisper.cpp", "ggml", "InferenceBackends"}, "whisper.cpp");
}

TEST(WhisperInferenceServiceRealModel, TranscribesSpokenWords) {
  const char* model = std::getenv("KIVVOICE_WHISPER_MODEL");
  if (model == nullptr || *model == '\0') GTEST_SKIP() << "KIVVOICE_WHISPER_MODEL names no model";
  const auto wav = std::filesystem::temp_directory_path() / ("kiv-spoken-" + std::to_string(::getpid()) + ".wav");
  const std::string command = "espeak-ng -v en-us -s 140 -w '" + wav.string() +
                              "' 'The quick brown fox jumps over the lazy dog.' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "espeak-ng is not installed";
  const std::vector<float> samples = kiv::test::readWav16k(wav);
  std::filesystem::remove(wav);
  ASSERT_GT(samples.size(), 16000u);

  ManualExecutor main;
  WhisperInferenceService service(main);
  auto result = transcribe(main, service, {.samples = samples, .model = model, .language = "auto", .preferred = {"en"}});
  ASSERT_TRUE(result) << result.error().errorDescription();
  EXPECT_EQ(result->languageCode, "en");
  std::string lower = result->text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"quick", "brown", "fox", "lazy", "dog"}) {
    EXPECT_NE(lower.find(word), std::string::npos) << word << " missing from: " << result->text;
  }
}

TEST(WhisperInferenceAbortCallback, ReadsTheBorrowedCancellation) {
  EXPECT_FALSE(whisperAbortCallback(nullptr));
  WhisperCancellation cancellation;
  EXPECT_FALSE(whisperAbortCallback(&cancellation));
  cancellation.cancel();
  EXPECT_TRUE(whisperAbortCallback(&cancellation));
  EXPECT_TRUE(cancellation.isCancelled());
}

TEST(WhisperInferenceError, DescribesEveryCase) {
  const std::vector<std::pair<WhisperInferenceError, std::string>> cases = {
      {error(WhisperInferenceError::TranscriptionFailed{-6}), "Whisper local transcription failed (code -6)."},
      {error(WhisperInferenceError::InvalidAudio{}), "No speech was recognized."},
      {error(WhisperInferenceError::ModelLoadFailed{}), "Whisper could not load the verified local model."},
      {error(WhisperInferenceError::InvalidOutput{}), "Whisper returned invalid text."},
      {error(WhisperInferenceError::Cancelled{}), "Dictation canceled."},
      {error(WhisperInferenceError::UnsupportedLanguage{}),
       "This language is not supported by the selected Whisper model."},
      {error(WhisperInferenceError::LanguageDetectionFailed{}),
       "The spoken language could not be detected. Select a language and try again."},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.errorDescription(), text);
}

}  // namespace
}  // namespace kiv
