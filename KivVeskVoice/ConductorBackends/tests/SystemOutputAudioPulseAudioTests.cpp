// The output-audio controller over a real PulseAudio server that each test starts privately;
// every change is read back through the server with pactl.
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioController.h"
#include "platform/linux/PulseAudioSystemOutputBackend.h"
#include "testsupport/PulseAudioTestServer.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiv {
namespace {

using AudioE = SystemOutputAudioError;
using Command = SystemOutputAudioCommand;

// The raw channel volumes pactl prints ("front-left: 26214 /  40% / ..."), over 100 %.
std::vector<double> sinkVolumes(const testing::PulseAudioTestServer& server) {
  const std::string text = server.pactl({"get-sink-volume", server.sinkName()});
  const std::string firstLine = text.substr(0, text.find('\n'));
  std::vector<double> volumes;
  const std::regex channel(R"(:\s*(\d+)\s*/)");
  for (auto it = std::sregex_iterator(firstLine.begin(), firstLine.end(), channel); it != std::sregex_iterator(); ++it)
    volumes.push_back(std::stod((*it)[1]) / 65536.0);
  return volumes;
}

bool sinkMuted(const testing::PulseAudioTestServer& server) {
  return server.pactl({"get-sink-mute", server.sinkName()}).find("yes") != std::string::npos;
}

struct Private {
  testing::PulseAudioTestServer server;
  SystemOutputAudioController controller{std::make_shared<PulseAudioSystemOutputBackend>(server.serverAddress())};

  auto run(Command command) {
    auto result = controller.execute(command);
    EXPECT_TRUE(result) << (result ? "" : result.error().errorDescription());
    return result;
  }
};

constexpr double kTolerance = 1.0 / 512;  // PulseAudio keeps volumes as integers

TEST(SystemOutputAudioPulseAudio, MovesTheDefaultSinkByATenth) {
  Private p;
  p.server.pactl({"set-sink-volume", p.server.sinkName(), "50%"});
  const auto up = p.run(Command::volumeUp);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->controlKind, SystemOutputAudioCommandResult::ControlKind::virtualMainVolume);
  EXPECT_NEAR(*up->before.volume, 0.5, kTolerance);
  EXPECT_NEAR(*up->after.volume, 0.6, kTolerance);
  EXPECT_EQ(up->before.muted, false);
  EXPECT_NE(up->before.deviceID, 0u);
  for (double volume : sinkVolumes(p.server)) EXPECT_NEAR(volume, 0.6, kTolerance);

  ASSERT_TRUE(p.run(Command::volumeDown));
  ASSERT_TRUE(p.run(Command::volumeDown));
  const auto volumes = sinkVolumes(p.server);
  ASSERT_EQ(volumes.size(), 2u);
  for (double volume : volumes) EXPECT_NEAR(volume, 0.4, kTolerance);
  EXPECT_FALSE(sinkMuted(p.server));  // a volume command never touches the mute
}

TEST(SystemOutputAudioPulseAudio, KeepsTheBalanceOfTheChannels) {
  Private p;
  p.server.pactl({"set-sink-volume", p.server.sinkName(), "40%", "80%"});
  const auto up = p.run(Command::volumeUp);
  ASSERT_TRUE(up);
  EXPECT_NEAR(*up->before.volume, 0.8, kTolerance);
  const auto volumes = sinkVolumes(p.server);
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_NEAR(volumes[0], 0.45, kTolerance);
  EXPECT_NEAR(volumes[1], 0.9, kTolerance);
}

TEST(SystemOutputAudioPulseAudio, MutesUnmutesAndToggles) {
  Private p;
  const std::vector<std::pair<Command, bool>> steps = {
      {Command::mute, true},        {Command::mute, true},        {Command::unmute, false},
      {Command::toggleMute, true},  {Command::toggleMute, false},
  };
  for (const auto& [command, muted] : steps) {
    SCOPED_TRACE(static_cast<int>(command));
    const auto result = p.run(command);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->controlKind, SystemOutputAudioCommandResult::ControlKind::mainElement);
    EXPECT_EQ(result->after.muted, muted);
    EXPECT_EQ(sinkMuted(p.server), muted);
    EXPECT_NEAR(*result->after.volume, 1.0, kTolerance);
  }
}

TEST(SystemOutputAudioPulseAudio, RefusesASinkAbove100PercentAndLeavesItAlone) {
  Private p;
  p.server.pactl({"set-sink-volume", p.server.sinkName(), "130%"});
  const auto result = p.controller.execute(Command::volumeDown);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AudioE(AudioE::InvalidVolumeValue{"read output volume"}));
  for (double volume : sinkVolumes(p.server)) EXPECT_NEAR(volume, 1.3, kTolerance);
  // The mute still works: it never needs the volume.
  ASSERT_TRUE(p.run(Command::mute));
  EXPECT_TRUE(sinkMuted(p.server));
}

TEST(SystemOutputAudioPulseAudio, WithoutASinkOrAServer) {
  Private p;
  p.server.pactl({"unload-module", "module-null-sink"});
  auto result = p.controller.execute(Command::volumeUp);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AudioE(AudioE::NoDefaultOutputDevice{}));

  p.server.stop();
  result = p.controller.execute(Command::mute);
  ASSERT_FALSE(result);
  const auto* failure = std::get_if<AudioE::CoreAudioFailure>(&result.error().value);
  ASSERT_NE(failure, nullptr) << result.error().errorDescription();
  EXPECT_EQ(failure->operation, "read default output device");
  EXPECT_EQ(failure->status, PA_ERR_CONNECTIONREFUSED);
  EXPECT_EQ(result.error().errorDescription(), "The sound server did not let KivVoice read or change the output volume.");
}

TEST(SystemOutputAudioPulseAudio, ASilentServerFailsAfterTheTimeOut) {
  // A socket that takes connections and never answers them.
  const auto folder = std::filesystem::temp_directory_path() / ("kiv-silent-pulse-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto path = (folder / "native").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  SystemOutputAudioController controller(
      std::make_shared<PulseAudioSystemOutputBackend>("unix:" + path, std::chrono::milliseconds(200)));
  const auto result = controller.execute(Command::volumeUp);
  close(listener);
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AudioE(AudioE::CoreAudioFailure{"read default output device", PA_ERR_TIMEOUT}));
}

}  // namespace
}  // namespace kiv
