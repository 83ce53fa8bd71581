// The route guard over a real PulseAudio server that each test starts privately.
#include "KivVeskVoice/Speech/MicrophoneRouteGuard.h"
#include "platform/linux/PulseAudioPropertySource.h"
#include "testsupport/PulseAudioTestServer.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

namespace ap = audio_property;
using Guard = MicrophoneRouteGuard;
using E = Guard::InspectionError;

TEST(MicrophoneRouteGuardPulseAudio, TheNullSinkAndItsMonitorAreAValidRouteThatIsNotBluetooth) {
  testing::PulseAudioTestServer server;
  PulseAudioPropertySource source(server.serverAddress());
  const auto snapshot = Guard::inspectCurrentRoute(source);
  ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();

  EXPECT_EQ(snapshot->input.uid, server.sinkName() + ".monitor");
  EXPECT_FALSE(snapshot->input.name.empty());
  EXPECT_EQ(snapshot->input.transport, Guard::Transport::virtual_);
  EXPECT_EQ(snapshot->input.nominalSampleRate, 48000);
  EXPECT_EQ(snapshot->input.channelCount, 2u);
  EXPECT_EQ(snapshot->output.uid, server.sinkName());
  EXPECT_EQ(snapshot->output.transport, Guard::Transport::virtual_);
  EXPECT_EQ(snapshot->output.channelCount, 2u);
  EXPECT_NE(snapshot->input.audioObjectID, 0u);
  EXPECT_NE(snapshot->input.audioObjectID, snapshot->output.audioObjectID);
  EXPECT_FALSE(snapshot->mayReduceBluetoothPlaybackQuality());
  EXPECT_FALSE(snapshot->isBluetoothInputActive());
  EXPECT_FALSE(snapshot->isBluetoothOutputActive());

  // A source has no output streams, a sink no input streams.
  const std::uint32_t inputID = snapshot->input.audioObjectID;
  EXPECT_EQ(source.dataSize({inputID, ap::streamConfiguration, ap::scopeOutput}).size, 8u);
  EXPECT_EQ(source.dataSize({snapshot->output.audioObjectID, ap::streamConfiguration, ap::scopeInput}).size, 8u);
  EXPECT_EQ(source.read({inputID, fourCharCode("zzzz"), ap::scopeGlobal}, 4).status, ap::statusUnknownProperty);
  EXPECT_EQ(source.readString({12345, ap::name, ap::scopeGlobal}).status, ap::statusBadObject);
  EXPECT_FALSE(source.isServiceUnreachable(ap::statusBadObject));
  // A device that is gone is not alive.
  EXPECT_EQ(source.read({PulseAudioPropertySource::sinkID(4000), ap::deviceIsAlive, ap::scopeGlobal}, 4),
            (AudioPropertyData{0, ap::uint32Bytes(0)}));
}

TEST(MicrophoneRouteGuardPulseAudio, FollowsTheDefaultsAndTheirBuses) {
  testing::PulseAudioTestServer server;
  PulseAudioPropertySource source(server.serverAddress());
  ASSERT_TRUE(Guard::inspectCurrentRoute(source));

  server.pactl({"load-module", "module-null-sink", "sink_name=desk", "rate=44100", "channels=1",
                "sink_properties=device.description=Desk-Speakers"});
  server.pactl({"set-default-sink", "desk"});
  auto snapshot = Guard::inspectCurrentRoute(source);
  ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
  EXPECT_EQ(snapshot->output.name, "Desk-Speakers");
  EXPECT_EQ(snapshot->output.uid, "desk");
  EXPECT_EQ(snapshot->output.nominalSampleRate, 44100);
  EXPECT_EQ(snapshot->output.channelCount, 1u);
  EXPECT_EQ(snapshot->input.uid, server.sinkName() + ".monitor");  // the input did not move

  // A headset: a Bluetooth microphone and Bluetooth output.
  server.pactl({"load-module", "module-null-sink", "sink_name=headset",
                "sink_properties='device.description=Headset device.bus=bluetooth'"});
  server.pactl({"load-module", "module-remap-source", "source_name=headset_mic", "master=headset.monitor",
                "source_properties='device.description=Headset-Microphone device.bus=bluetooth'"});
  server.pactl({"set-default-sink", "headset"});
  server.pactl({"set-default-source", "headset_mic"});
  snapshot = Guard::inspectCurrentRoute(source);
  ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
  EXPECT_EQ(snapshot->input.name, "Headset-Microphone");
  EXPECT_EQ(snapshot->input.transport, Guard::Transport::bluetooth);
  EXPECT_EQ(snapshot->output.transport, Guard::Transport::bluetooth);
  EXPECT_TRUE(snapshot->mayReduceBluetoothPlaybackQuality());

  // Other buses.
  const std::pair<const char*, Guard::Transport> buses[] = {
      {"usb", Guard::Transport::usb}, {"pci", Guard::Transport::builtIn}, {"firewire", Guard::Transport::other}};
  int n = 0;
  for (const auto& [bus, transport] : buses) {
    const std::string name = "bus" + std::to_string(n++);
    server.pactl({"load-module", "module-null-sink", "sink_name=" + name, std::string("sink_properties=device.bus=") + bus});
    server.pactl({"set-default-sink", name});
    snapshot = Guard::inspectCurrentRoute(source);
    ASSERT_TRUE(snapshot) << bus;
    EXPECT_EQ(snapshot->output.transport, transport) << bus;
    EXPECT_FALSE(snapshot->mayReduceBluetoothPlaybackQuality()) << bus;
  }
}

TEST(MicrophoneRouteGuardPulseAudio, NoSourceMeansNoDefaultInputDevice) {
  testing::PulseAudioTestServer server;
  server.pactl({"unload-module", "module-null-sink"});
  PulseAudioPropertySource source(server.serverAddress());
  EXPECT_EQ(Guard::inspectCurrentRoute(source).error(), E(E::NoDefaultInputDevice{}));
}

TEST(MicrophoneRouteGuardPulseAudio, AStoppedServerIsACoreAudioFailureWithPulseAudiosErrorNumber) {
  testing::PulseAudioTestServer server;
  PulseAudioPropertySource source(server.serverAddress(), std::chrono::milliseconds(1000));
  ASSERT_TRUE(Guard::inspectCurrentRoute(source));
  server.stop();
  // The kept connection finds the server gone; the next inspection cannot reach it at all.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto result = Guard::inspectCurrentRoute(source);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().is<E::CoreAudioFailure>()) << result.error().errorDescription();
    const auto& failure = std::get<E::CoreAudioFailure>(result.error().value);
    EXPECT_EQ(failure.operation, Guard::readDefaultInput);
    EXPECT_GT(failure.status, 0);
    EXPECT_LT(failure.status, 64);  // a PulseAudio error number, shown as a plain number
    EXPECT_EQ(result.error().errorDescription(), "The sound server did not tell KivVoice which microphone is in use.");
    // What the session tells the user apart from a route it cannot verify.
    EXPECT_TRUE(result.error().isServiceUnreachable(source)) << failure.status;
  }
}

}  // namespace
}  // namespace kiv
