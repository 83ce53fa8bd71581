// A whole dictation through the controller's public operations only, from the key press to
// exact undo: the real hot-key services over the simulated modifier tap and hot-key center, the
// real insertion service over the simulated desktop, the user's replacement rules and clean
// fidelity. Row A recognizes with the system recognizer (scripted); row B with the Whisper
// service on whisper.cpp and the generated test model, decoding on its own thread. With
// KIVVOICE_WHISPER_MODEL naming a real model, row B also hears an espeak-ng sentence.
#include "KivVeskVoice/Session/TextInsertionServiceAdapter.h"
#include "KivVeskVoice/Session/tests/SessionTestbed.h"
#include "common/tests/LogRecorder.h"
#include "common/tests/TempFolder.h"
#include "platform/EventModifierFlags.h"
#include "platform/sim/SimulatedEventPostingAccess.h"
#include "platform/sim/SimulatedKeyEventPoster.h"
#include "platform/sim/SimulatedPasteboard.h"
#include "platform/sim/SimulatedSecureEventInput.h"
#include "speechruntime/tests/WhisperTestModel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kiv {
namespace {

using namespace testbed;
using namespace std::chrono_literals;
using C = VoiceSessionState::Case;
namespace F = EventModifierFlags;

constexpr std::uint16_t kHoldKey = 54;
constexpr std::uint16_t kUndoKey = 49;
constexpr std::uint32_t kUndoModifiers = HotKeyCenter::optionKey | HotKeyCenter::shiftKey;
constexpr std::int32_t kEditorProcess = 4242;
// The field as the user left it: the caret after "Notes: ".
const std::string kFieldText = "Notes:  end";
constexpr std::int64_t kCaret = 7;
// The rule on "w1000" names the test model's one word, a protected token that no rule may change.
const std::string kRules = "acme => ACME Corp\nw1000 => changed";

// 16-bit PCM mono from a WAV file, as espeak-ng writes it, with its sample rate.
struct Wave {
  std::vector<float> samples;
  double sampleRate = 0;
};
Wave readWave(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto u16 = [&](std::size_t at) { return unsigned(std::uint8_t(bytes[at])) | unsigned(std::uint8_t(bytes[at + 1])) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  Wave wave;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wave;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && size >= 16) {
      if (u16(body) != 1 || u16(body + 2) != 1 || u16(body + 14) != 16) return wave;
      wave.sampleRate = u32(body + 4);
    } else if (id == "data") {
      for (std::size_t i = body; i + 1 < std::min(bytes.size(), body + size); i += 2)
        wave.samples.push_back(float(std::int16_t(u16(i))) / 32768.0f);
    }
    at = body + size + (size & 1);
  }
  return wave;
}

class EndToEndDictationTest : public SessionTestbed {
 protected:
  // A controller on the real insertion service, started, with its rules and clean fidelity.
  void start(WhisperRecognitionService* whisper = nullptr) {
    english = recognizers.add("en-US");
    desktop.addRunningApplication(RunningApplication{kEditorProcess, "com.example.editor"});
    desktop.setFrontmostApplication(RunningApplication{kEditorProcess, "com.example.editor"});
    desktop.focus(field);

    auto env = environment();
    env.accessibility = &desktop;
    if (whisper) env.whisperRecognition = whisper;
    env.makeInsertionService = [this] {
      return std::make_unique<TextInsertionServiceAdapter>(TextInsertionService::Environment{
          desktop, desktop, secureInput, posting, executor, pasteboard, keyEvents, keyboard, {}});
    };
    m = make(std::move(env));
    m->setFidelityMode(VoiceFidelityMode::clean);
    m->setReplacementRulesText(kRules);
    m->startup();
    executor.runUntilIdle();
    ASSERT_TRUE(m->isHotKeyRegistered());
    ASSERT_TRUE(m->isUndoHotKeyRegistered());
  }

  void pressRightCommand() {
    taps.send({.type = EventTap::flagsChanged, .keyCode = kHoldKey, .flags = F::command | F::rightCommandKey});
    executor.runUntilIdle();
  }
  void releaseRightCommand() {
    taps.send({.type = EventTap::flagsChanged, .keyCode = kHoldKey, .flags = 0});
    executor.runUntilIdle();
  }

  // Queues 16 kHz samples on the microphone, in 1024-frame buffers, and plays them into the tap.
  void play(const std::vector<float>& samples, double sampleRate) {
    audioEngine.setInputFormat({sampleRate, 1});
    for (std::size_t done = 0; done < samples.size(); done += 1024) {
      const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(1024, samples.size() - done));
      AudioPCMBuffer buffer = SimulatedAudioEngine::makeBuffer(audioEngine.inputFormat(0), frames);
      std::copy_n(samples.begin() + done, frames, buffer.channels[0].begin());
      audioEngine.enqueueBuffer(std::move(buffer));
    }
    audioEngine.play();
  }

  // Runs until the session has left processing: whisper.cpp answers from its own thread, the
  // insertion's waits pass on the virtual clock.
  void finishSession() {
    for (int step = 0; step < 20000 && (m->sessionState().is(C::processing) || m->isBusy()); ++step) {
      if (executor.runUntilIdle() == 0 && !executor.waitForWork(5ms)) executor.advance(1ms);
    }
  }

  // The field is exactly `expected` and the dictation can be undone by its key, after which the
  // field is exactly as before; the session then ends with one usage sample, no task left and no
  // line of the log holding any of `words`.
  void expectInsertedThenUndone(const std::string& expected, const std::vector<std::string>& words) {
    ASSERT_TRUE(m->sessionState().is(C::inserted)) << m->detailMessage();
    EXPECT_EQ(desktop.text(field), expected);
    EXPECT_TRUE(m->canUndo());

    hotKeys.press(kUndoKey, kUndoModifiers);
    executor.runUntilIdle();
    EXPECT_EQ(desktop.text(field), kFieldText);
    EXPECT_FALSE(m->canUndo());
    EXPECT_EQ(m->detailMessage(), "The last verified insertion was undone.");

    // Past the overlay's hide delay and every other timer of the session.
    executor.advance(30s);
    EXPECT_EQ(executor.pendingCount(), 0u);
    EXPECT_EQ(m->usageMetrics().snapshot().completedDictations, 1);
    for (const LogRecord& record : log.records()) {
      std::string lower = record.message;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      for (const std::string& word : words)
        EXPECT_EQ(lower.find(word), std::string::npos) << record.category << ": " << record.message;
    }
  }

  testing::LogRecorder log;
  SimulatedDesktop desktop;
  SimulatedSecureEventInput secureInput;
  SimulatedEventPostingAccess posting;
  SimulatedPasteboard pasteboard;
  SimulatedKeyEventPoster keyEvents{executor};
  AccessibilityElement editor = desktop.addApplication(kEditorProcess, "com.example.editor");
  AccessibilityElement window = desktop.addWindow(editor);
  AccessibilityElement field = desktop.addTextField(window, kFieldText, {kCaret, 0});
  std::shared_ptr<SimulatedSpeechRecognizer> english;
  std::unique_ptr<VoiceAppModel> m;
};

TEST_F(EndToEndDictationTest, RowATheSystemRecognizerFromKeyPressToExactUndo) {
  start();
  pressRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  speak(1.0);
  releaseRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::processing));
  ASSERT_TRUE(english->latestTask()->request()->audioEnded());
  // The filler goes, the rule writes the company's name; clean fidelity keeps the case as said.
  english->latestTask()->deliverFinal("um send the report to acme");
  finishSession();
  expectInsertedThenUndone("Notes: send the report to ACME Corp end", {"report", "acme"});
}

TEST_F(EndToEndDictationTest, RowBWhisperFromKeyPressToExactUndo) {
  testing::TempFolder folder;
  const char* named = std::getenv("KIVVOICE_WHISPER_MODEL");
  const bool realModel = named != nullptr && *named != '\0';
  const std::filesystem::path model = realModel ? std::filesystem::path(named) : folder / "tiny.bin";
  if (!realModel) test::writeWhisperTestModel(model);
  whisperModels.files[WhisperModelID::recommended] = model;
  WhisperRecognitionService whisper(executor, audioEngine, capturePermissions,
                                    std::make_shared<WhisperInferenceRuntime>(executor));
  start(&whisper);

  pressRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::listening));
  if (realModel) {
    const std::filesystem::path wav = folder / "speech.wav";
    const std::string command = "espeak-ng -w '" + wav.string() + "' 'Send the quarterly report to the team today.'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Wave wave = readWave(wav);
    ASSERT_FALSE(wave.samples.empty());
    play(wave.samples, wave.sampleRate);
  } else {
    play(test::syntheticSpeechSamples(2.0), 16000);
  }
  releaseRightCommand();
  ASSERT_TRUE(m->sessionState().is(C::processing));
  endWhisperTail();
  finishSession();

  if (!realModel) {
    // The model's one word is an identifier: the rule naming it leaves it as it was said.
    expectInsertedThenUndone("Notes: " + std::string(test::whisperTestModelWord) + " end", {"w1000", "changed"});
    return;
  }
  ASSERT_TRUE(m->sessionState().is(C::inserted)) << m->detailMessage();
  std::string lower = desktop.text(field);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"send", "quarterly", "report", "team", "today"})
    EXPECT_NE(lower.find(word), std::string::npos) << word << " missing from: " << desktop.text(field);
  expectInsertedThenUndone(desktop.text(field), {"quarterly", "report"});
}

}  // namespace
}  // namespace kiv
