// Capture through a real PulseAudio server that the test starts privately.
#include "platform/linux/PulseAudioEngine.h"
#include "platform/linux/PulseAudioIntrospection.h"
#include "testsupport/PulseAudioTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// A socket path where no server listens.
const std::string absentServer = "unix:/nonexistent/kivvoice-test/native";

class PulseAudioEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new testing::PulseAudioTestServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static testing::PulseAudioTestServer* server;
};
testing::PulseAudioTestServer* PulseAudioEngineTest::server = nullptr;

TEST_F(PulseAudioEngineTest, IntrospectionFindsTheDefaultSource) {
  PulseAudioIntrospection introspection(server->serverAddress());
  auto info = introspection.serverInfo();
  ASSERT_TRUE(info) << info.error().description;
  EXPECT_EQ(info->defaultSinkName, server->sinkName());
  EXPECT_EQ(info->defaultSourceName, server->sinkName() + ".monitor");
  EXPECT_FALSE(info->serverVersion.empty());
  auto source = introspection.defaultSource();
  ASSERT_TRUE(source) << source.error().description;
  EXPECT_TRUE(source->isMonitor);
  EXPECT_EQ(source->sampleRate, 48000);
  EXPECT_EQ(source->channelCount, 2u);

  auto missing = introspection.sourceInfo("no-such-source");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().domain, "PulseAudio");
}

TEST_F(PulseAudioEngineTest, CapturesWhatIsPlayedIntoTheSinkInTapSizedDeinterleavedBuffers) {
  PulseAudioEngine engine(server->serverAddress());
  const AudioFormat format = engine.inputFormat(0);
  EXPECT_EQ(format, (AudioFormat{48000, 2}));
  EXPECT_EQ(engine.inputFormat(1), AudioFormat{});

  std::mutex lock;
  std::vector<AudioPCMBuffer> buffers;
  std::atomic<bool> wrongThread = false;
  const auto mainThread = std::this_thread::get_id();
  engine.installInputTap(0, 1024, format, [&](const AudioPCMBuffer& buffer) {
    if (std::this_thread::get_id() == mainThread) wrongThread = true;
    std::lock_guard guard(lock);
    buffers.push_back(buffer);
  });
  const auto wav = server->speak("Testing the microphone.");
  ASSERT_TRUE(engine.start());
  EXPECT_TRUE(engine.isRunning());
  server->play(wav);
  std::this_thread::sleep_for(200ms);
  engine.stop();
  EXPECT_FALSE(engine.isRunning());
  const std::size_t count = [&] {
    std::lock_guard guard(lock);
    return buffers.size();
  }();
  std::this_thread::sleep_for(100ms);
  engine.removeInputTap(0);

  std::lock_guard guard(lock);
  EXPECT_EQ(buffers.size(), count) << "the tap ran after stop()";
  EXPECT_FALSE(wrongThread);
  ASSERT_GT(buffers.size(), 20u);
  float peak = 0;
  for (const AudioPCMBuffer& buffer : buffers) {
    ASSERT_EQ(buffer.format, format);
    ASSERT_EQ(buffer.frameLength, 1024u);
    ASSERT_EQ(buffer.channels.size(), 2u);
    for (const auto& channel : buffer.channels) {
      ASSERT_EQ(channel.size(), 1024u);
      for (float v : channel) peak = std::max(peak, std::abs(v));
    }
  }
  // espeak-ng's voice arrives at a level well above silence, on both channels of the monitor.
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(peak, 1.0f);
}

TEST_F(PulseAudioEngineTest, StartsAgainAfterStop) {
  PulseAudioEngine engine(server->serverAddress());
  std::atomic<int> calls = 0;
  engine.installInputTap(0, 512, engine.inputFormat(0), [&](const AudioPCMBuffer& buffer) {
    EXPECT_EQ(buffer.frameLength, 512u);
    ++calls;
  });
  for (int round = 0; round < 2; ++round) {
    calls = 0;
    ASSERT_TRUE(engine.start());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (calls < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    engine.stop();
    EXPECT_GE(calls.load(), 3) << "round " << round;
  }
}

// A suspended source (here the sink whose monitor it is) sends nothing, and a read waits for it
// without end: stopping must not.
TEST_F(PulseAudioEngineTest, StopsWhileTheSourceSendsNothing) {
  PulseAudioEngine engine(server->serverAddress());
  std::atomic<int> calls = 0;
  engine.installInputTap(0, 512, engine.inputFormat(0), [&](const AudioPCMBuffer&) { ++calls; });
  ASSERT_TRUE(engine.start());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (calls < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(calls.load(), 1);
  server->pactl({"suspend-sink", server->sinkName(), "1"});
  std::this_thread::sleep_for(300ms);  // the read in progress now waits for data that does not come
  std::atomic<bool> stopped = false;
  std::thread stopper([&] {
    engine.stop();
    stopped = true;
  });
  // Far beyond the engine's own wait; a stop that waits for the read never gets here.
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (!stopped && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(10ms);
  const bool stoppedWhileSuspended = stopped;
  if (stoppedWhileSuspended) { EXPECT_FALSE(engine.isRunning()) << "a stream left in its read still counts as running"; }
  server->pactl({"suspend-sink", server->sinkName(), "0"});
  stopper.join();
  EXPECT_TRUE(stoppedWhileSuspended) << "stop() waited for the source";
  // No tap call after stop(), also once the source sends again.
  const int after = calls;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(calls.load(), after);
  // And the engine starts again.
  ASSERT_TRUE(engine.start());
  const auto again = std::chrono::steady_clock::now() + 5s;
  while (calls == after && std::chrono::steady_clock::now() < again) std::this_thread::sleep_for(10ms);
  engine.stop();
  EXPECT_GT(calls.load(), after);
}

// The sound server restarts (an update, a Bluetooth change): a kept connection's next question
// is answered by the new server, a running stream ends by itself, and the next start records.
TEST(PulseAudioEngineAcrossARestart, AKeptConnectionAndTheEngineFollowTheNewServer) {
  testing::PulseAudioTestServer restarted;
  const PulseAudioIntrospection introspection(restarted.serverAddress());
  PulseAudioIntrospection::Connection kept(introspection);
  ASSERT_TRUE(kept.serverInfo());

  PulseAudioEngine engine(restarted.serverAddress());
  std::atomic<int> calls = 0;
  engine.installInputTap(0, 1024, engine.inputFormat(0), [&](const AudioPCMBuffer&) { ++calls; });
  ASSERT_TRUE(engine.start());
  const auto wav = restarted.speak("Testing the microphone.");
  restarted.play(wav);
  EXPECT_GT(calls.load(), 0);

  restarted.restart();
  // The first question after the restart already reaches the new server.
  auto info = kept.serverInfo();
  ASSERT_TRUE(info) << info.error().description;
  EXPECT_EQ(info->defaultSourceName, restarted.sinkName() + ".monitor");
  auto source = kept.device(PulseAudioDeviceInfo::Kind::source, restarted.sinkName() + ".monitor");
  EXPECT_TRUE(source) << source.error().description;

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (engine.isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(engine.isRunning()) << "the stream outlived its server";

  const int before = calls;
  ASSERT_TRUE(engine.start());
  restarted.play(wav);
  engine.stop();
  EXPECT_GT(calls.load(), before);
}

TEST(PulseAudioEngineWithoutServer, ReportsNoInputAndAStartFailureWithPulseAudiosText) {
  PulseAudioEngine engine(absentServer);
  EXPECT_EQ(engine.inputFormat(0), AudioFormat{});
  auto info = PulseAudioIntrospection(absentServer).serverInfo();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().domain, "PulseAudio");
  EXPECT_NE(info.error().description.find("Connection refused"), std::string::npos) << info.error().description;

  // Even with a format given by the tap, no stream opens.
  engine.installInputTap(0, 1024, {48000, 2}, [](const AudioPCMBuffer&) {});
  auto started = engine.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().domain, "PulseAudio");
  EXPECT_FALSE(started.error().description.empty());
  EXPECT_FALSE(engine.isRunning());
}

}  // namespace
}  // namespace kiv
