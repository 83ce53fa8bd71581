// The output-audio controller over a scripted device: control choice, stream layouts, reads and
// their ranges, the volume arithmetic, toggling, writes with their restores, and the sentences.
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioController.h"
#include "KivVeskVoice/ConductorBackends/SystemOutputAudioMath.h"
#include "platform/sim/ScriptedSystemOutputDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kiv {
namespace {

namespace sop = system_output_property;
using AudioE = SystemOutputAudioError;
using Command = SystemOutputAudioCommand;
using Kind = SystemOutputAudioCommandResult::ControlKind;
using Address = SystemOutputPropertyAddress;

constexpr std::uint32_t kDevice = 73;
constexpr std::int32_t kFailure = static_cast<std::int32_t>(fourCharCode("!hog"));

const Address kVirtualMain{sop::virtualMainVolume, sop::scopeOutput, 0};
const Address kLayout{sop::streamConfiguration, sop::scopeOutput, 0};
Address volumeAt(std::uint32_t element) { return {sop::volumeScalar, sop::scopeOutput, element}; }
Address muteAt(std::uint32_t element) { return {sop::mute, sop::scopeOutput, element}; }

// A device with no controls yet; each test adds what it needs.
struct Device {
  std::shared_ptr<ScriptedSystemOutputDevice> backend = std::make_shared<ScriptedSystemOutputDevice>();
  SystemOutputAudioController controller{backend};

  Device() { backend->setUInt32(sop::systemObject, {sop::defaultOutputDevice, sop::scopeGlobal, 0}, kDevice); }

  Device& virtualMain(float volume) {
    backend->setFloat(kDevice, kVirtualMain, volume);
    return *this;
  }
  Device& mainVolume(float volume) {
    backend->setFloat(kDevice, volumeAt(0), volume);
    return *this;
  }
  Device& layout(const std::vector<std::uint32_t>& channelsPerBuffer) {
    backend->property(kDevice, kLayout).bytes = sop::bufferListBytes(channelsPerBuffer);
    return *this;
  }
  Device& channelVolumes(const std::vector<float>& volumes) {
    layout({static_cast<std::uint32_t>(volumes.size())});
    for (std::uint32_t i = 0; i < volumes.size(); ++i) backend->setFloat(kDevice, volumeAt(i + 1), volumes[i]);
    return *this;
  }
  Device& mainMute(bool muted) {
    backend->setUInt32(kDevice, muteAt(0), muted ? 1 : 0);
    return *this;
  }
  Device& channelMutes(const std::vector<std::uint32_t>& mutes) {
    for (std::uint32_t i = 0; i < mutes.size(); ++i) backend->setUInt32(kDevice, muteAt(i + 1), mutes[i]);
    return *this;
  }
  std::vector<float> volumes(const std::vector<Address>& addresses) const {
    std::vector<float> values;
    for (const auto& address : addresses) values.push_back(backend->floatValue(kDevice, address).value_or(-1));
    return values;
  }
  std::vector<Address> writtenAddresses() const {
    std::vector<Address> addresses;
    for (const auto& write : backend->writes()) addresses.push_back(write.address);
    return addresses;
  }
};

std::string describe(const std::expected<SystemOutputAudioCommandResult, AudioE>& result) {
  return result ? "success" : result.error().errorDescription();
}

// One row of a control choice: the device, then the control used or the error.
struct ControlCase {
  const char* name;
  std::function<void(Device&)> setUp;
  std::optional<Kind> kind;
  std::optional<AudioE> error;
  std::vector<Address> written;  // empty: not checked
};

void expectControlChoices(const std::vector<ControlCase>& cases, Command command) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    c.setUp(device);
    const auto result = device.controller.execute(command);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_TRUE(device.backend->writes().empty());
      continue;
    }
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->controlKind, *c.kind);
    EXPECT_EQ(result->before.deviceID, kDevice);
    if (!c.written.empty()) {
      EXPECT_EQ(device.writtenAddresses(), c.written);
    }
    for (const auto& write : device.backend->writes()) EXPECT_EQ(write.bytes.size(), 4u);
  }
}

TEST(SystemOutputAudioController, ChoosesTheBestWritableVolumeControl) {
  const std::vector<ControlCase> cases = {
      {"virtual main volume settable", [](Device& d) { d.virtualMain(0.5f).mainVolume(0.5f).channelVolumes({0.5f, 0.5f}); },
       Kind::virtualMainVolume, std::nullopt, {kVirtualMain}},
      {"virtual main volume not settable",
       [](Device& d) {
         d.virtualMain(0.5f).mainVolume(0.5f);
         d.backend->property(kDevice, kVirtualMain).settable = false;
       },
       Kind::mainElement, std::nullopt, {volumeAt(0)}},
      {"virtual main volume absent", [](Device& d) { d.mainVolume(0.5f).channelVolumes({0.5f, 0.5f}); }, Kind::mainElement,
       std::nullopt, {volumeAt(0)}},
      {"settable test of the virtual main volume fails",
       [](Device& d) { d.virtualMain(0.5f).backend->property(kDevice, kVirtualMain).settableStatus = kFailure; },
       std::nullopt, AudioE::CoreAudioFailure{"inspect output control", kFailure}, {}},
      {"settable test of the main element fails",
       [](Device& d) { d.mainVolume(0.5f).backend->property(kDevice, volumeAt(0)).settableStatus = kFailure; },
       std::nullopt, AudioE::CoreAudioFailure{"inspect output control", kFailure}, {}},
      {"per channel",
       [](Device& d) {
         d.mainVolume(0.5f).channelVolumes({0.5f, 0.5f});
         d.backend->property(kDevice, volumeAt(0)).settable = false;
       },
       Kind::perChannel, std::nullopt, {volumeAt(1), volumeAt(2)}},
      {"per channel over two buffers", [](Device& d) { d.channelVolumes({0.5f, 0.5f}).layout({1, 1}); }, Kind::perChannel,
       std::nullopt, {volumeAt(1), volumeAt(2)}},
      {"a channel not settable",
       [](Device& d) { d.channelVolumes({0.5f, 0.5f}).backend->property(kDevice, volumeAt(2)).settable = false; },
       std::nullopt, AudioE::UnsupportedVolumeControl{}, {}},
      {"a channel missing", [](Device& d) { d.channelVolumes({0.5f, 0.5f}).backend->remove(kDevice, volumeAt(1)); },
       std::nullopt, AudioE::UnsupportedVolumeControl{}, {}},
      {"settable test of a channel fails",
       [](Device& d) { d.channelVolumes({0.5f, 0.5f}).backend->property(kDevice, volumeAt(2)).settableStatus = kFailure; },
       std::nullopt, AudioE::CoreAudioFailure{"inspect output control", kFailure}, {}},
      {"no stream layout", [](Device& d) { d.channelVolumes({0.5f}).backend->remove(kDevice, kLayout); }, std::nullopt,
       AudioE::UnsupportedVolumeControl{}, {}},
      {"no control at all", [](Device&) {}, std::nullopt, AudioE::UnsupportedVolumeControl{}, {}},
      {"300 channels and no main control", [](Device& d) { d.channelVolumes(std::vector<float>(300, 0.5f)); },
       std::nullopt, AudioE::UnsupportedVolumeControl{}, {}},
      {"256 channels", [](Device& d) { d.channelVolumes(std::vector<float>(256, 0.5f)); }, Kind::perChannel,
       std::nullopt, {}},
  };
  expectControlChoices(cases, Command::volumeUp);
}

TEST(SystemOutputAudioController, ChoosesTheBestWritableMuteControl) {
  const std::vector<ControlCase> cases = {
      {"main element", [](Device& d) { d.mainMute(false).layout({2}).channelMutes({0, 0}); }, Kind::mainElement,
       std::nullopt, {muteAt(0)}},
      {"main element not settable",
       [](Device& d) {
         d.mainMute(false).layout({2}).channelMutes({0, 0});
         d.backend->property(kDevice, muteAt(0)).settable = false;
       },
       Kind::perChannel, std::nullopt, {muteAt(1), muteAt(2)}},
      {"virtual main volume is no mute control", [](Device& d) { d.virtualMain(0.5f); }, std::nullopt,
       AudioE::UnsupportedMuteControl{}, {}},
      {"a channel missing", [](Device& d) { d.layout({2}).channelMutes({0}); }, std::nullopt, AudioE::UnsupportedMuteControl{},
       {}},
      {"settable test fails",
       [](Device& d) { d.mainMute(false).backend->property(kDevice, muteAt(0)).settableStatus = kFailure; },
       std::nullopt, AudioE::CoreAudioFailure{"inspect output control", kFailure}, {}},
  };
  expectControlChoices(cases, Command::mute);
}

TEST(SystemOutputAudioController, RefusesMalformedStreamLayouts) {
  using Property = ScriptedSystemOutputDevice::Property;
  auto countOf = [](std::uint32_t count, std::size_t size) {
    auto bytes = sop::bufferListBytes({});
    bytes.resize(size, 0);
    bytes[0] = static_cast<std::uint8_t>(count & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(count >> 8);
    return bytes;
  };
  struct Case {
    const char* name;
    std::function<void(Property&)> script;
    std::optional<AudioE> error;  // none: the layout reads as no channels
  };
  const std::vector<Case> cases = {
      {"size below 24", [](Property& p) { p.reportedSize = 23; }, AudioE::MalformedProperty{"inspect output channels"}},
      {"size above 1 MiB", [](Property& p) { p.reportedSize = 1048577; }, AudioE::MalformedProperty{"inspect output channels"}},
      {"size query fails", [](Property& p) { p.sizeStatus = kFailure; }, AudioE::CoreAudioFailure{"inspect output channels", kFailure}},
      {"read fails", [](Property& p) { p.readStatus = kFailure; }, AudioE::CoreAudioFailure{"read output channels", kFailure}},
      {"short returned size", [](Property& p) { p.returnedSize = 20; }, AudioE::MalformedProperty{"read output channels"}},
      {"returned size above the buffer", [](Property& p) { p.returnedSize = 25; }, AudioE::MalformedProperty{"read output channels"}},
      {"257 buffers", [&](Property& p) { p.bytes = countOf(257, 8 + 257 * 16); }, AudioE::MalformedProperty{"read output channels"}},
      {"3 buffers in 55 bytes", [&](Property& p) { p.bytes = countOf(3, 55); }, AudioE::MalformedProperty{"read output channels"}},
      {"3 buffers in 56 bytes, no channels", [&](Property& p) { p.bytes = countOf(3, 56); }, std::nullopt},
      {"no buffers", [&](Property& p) { p.bytes = countOf(0, 24); }, std::nullopt},
      {"257 channels over two buffers", [](Property& p) { p.bytes = sop::bufferListBytes({200, 57}); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    device.channelVolumes({0.5f, 0.5f});
    c.script(device.backend->property(kDevice, kLayout));
    const auto result = device.controller.execute(Command::volumeDown);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error.value_or(AudioE::UnsupportedVolumeControl{}));
    EXPECT_TRUE(device.backend->writes().empty());
  }

  // 256 buffers of one channel each are the most a layout may hold.
  ScriptedSystemOutputDevice backend;
  backend.property(kDevice, kLayout).bytes = sop::bufferListBytes(std::vector<std::uint32_t>(256, 1));
  const auto elements = backend.outputChannelElements(kDevice);
  ASSERT_TRUE(elements);
  ASSERT_EQ(elements->size(), 256u);
  EXPECT_EQ(elements->front(), 1u);
  EXPECT_EQ(elements->back(), 256u);
}

TEST(SystemOutputAudioController, ChecksEveryValueItReadsBeforeWriting) {
  struct Case {
    const char* name;
    std::function<void(Device&)> setUp;
    AudioE error;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"volume 1.2", [](Device& d) { d.virtualMain(1.2f); }, AudioE::InvalidVolumeValue{"read output volume"}},
      {"negative volume", [](Device& d) { d.virtualMain(-0.01f); }, AudioE::InvalidVolumeValue{"read output volume"}},
      {"NaN", [&](Device& d) { d.virtualMain(nan); }, AudioE::InvalidVolumeValue{"read output volume"}},
      {"infinity on one channel", [](Device& d) { d.channelVolumes({0.2f, INFINITY}); },
       AudioE::InvalidVolumeValue{"read output volume"}},
      {"NaN on the second channel", [&](Device& d) { d.channelVolumes({0.2f, nan}); },
       AudioE::InvalidVolumeValue{"read output volume"}},
      {"volume read fails", [](Device& d) { d.virtualMain(0.5f).backend->property(kDevice, kVirtualMain).readStatus = kFailure; },
       AudioE::CoreAudioFailure{"read output volume", kFailure}},
      {"volume of 2 bytes", [](Device& d) { d.virtualMain(0.5f).backend->property(kDevice, kVirtualMain).returnedSize = 2; },
       AudioE::MalformedProperty{"read output volume"}},
      {"default device read fails",
       [](Device& d) {
         d.virtualMain(0.5f).backend->property(sop::systemObject, {sop::defaultOutputDevice, sop::scopeGlobal, 0}).readStatus = -50;
       },
       AudioE::CoreAudioFailure{"read default output device", -50}},
      {"default device of 8 bytes",
       [](Device& d) {
         d.virtualMain(0.5f).backend->property(sop::systemObject, {sop::defaultOutputDevice, sop::scopeGlobal, 0}).returnedSize = 8;
       },
       AudioE::MalformedProperty{"read default output device"}},
      {"no default device", [](Device& d) { d.virtualMain(0.5f).backend->setUInt32(sop::systemObject, {sop::defaultOutputDevice, sop::scopeGlobal, 0}, 0); },
       AudioE::NoDefaultOutputDevice{}},
      {"mute read fails", [](Device& d) { d.mainMute(true).backend->property(kDevice, muteAt(0)).readStatus = kFailure; },
       AudioE::CoreAudioFailure{"read output mute", kFailure}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    c.setUp(device);
    const bool mutes = device.backend->hasProperty(kDevice, muteAt(0));
    const auto result = device.controller.execute(mutes ? Command::toggleMute : Command::volumeUp);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(device.backend->writes().empty());
  }

  // A negative zero is silence, and a mute value of any non-zero number is muted.
  Device silent;
  silent.virtualMain(-0.0f).mainMute(false);
  const auto up = silent.controller.execute(Command::volumeUp);
  ASSERT_TRUE(up) << describe(up);
  EXPECT_EQ(up->before.volume, 0.0f);
  EXPECT_FALSE(std::signbit(*up->before.volume));
  EXPECT_FLOAT_EQ(*up->after.volume, 0.1f);

  Device odd;
  odd.mainMute(false).backend->setUInt32(kDevice, muteAt(0), 7);
  const auto toggled = odd.controller.execute(Command::toggleMute);
  ASSERT_TRUE(toggled) << describe(toggled);
  EXPECT_EQ(toggled->before.muted, true);
  EXPECT_EQ(odd.backend->uint32Value(kDevice, muteAt(0)), 0u);
}

TEST(SystemOutputAudioController, MovesTheVolumeByATenthAndKeepsTheBalance) {
  struct Case {
    const char* name;
    std::vector<float> channels;  // one value: the virtual main volume
    Command command;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"0.95 up stops at 1", {0.95f}, Command::volumeUp, {1.0f}},
      {"0.05 down stops at 0", {0.05f}, Command::volumeDown, {0.0f}},
      {"0.4 up", {0.4f}, Command::volumeUp, {0.5f}},
      {"balance kept per channel", {0.4f, 0.8f}, Command::volumeUp, {0.45f, 0.9f}},
      {"balance kept going down", {0.4f, 0.8f}, Command::volumeDown, {0.35f, 0.7f}},
      {"all channels silent go up together", {0.0f, 0.0f, 0.0f}, Command::volumeUp, {0.1f, 0.1f, 0.1f}},
      {"a louder channel hits the top", {0.5f, 1.0f}, Command::volumeUp, {0.5f, 1.0f}},
      {"down to silence", {0.05f, 0.1f}, Command::volumeDown, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    std::vector<Address> addresses = {kVirtualMain};
    if (c.channels.size() == 1) {
      device.virtualMain(c.channels[0]);
    } else {
      device.channelVolumes(c.channels);
      addresses = {};
      for (std::uint32_t i = 1; i <= c.channels.size(); ++i) addresses.push_back(volumeAt(i));
    }
    const auto result = device.controller.execute(c.command);
    ASSERT_TRUE(result) << describe(result);
    const auto now = device.volumes(addresses);
    ASSERT_EQ(now.size(), c.expected.size());
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_NEAR(now[i], c.expected[i], 1e-6) << i;
    EXPECT_NEAR(*result->after.volume, *std::max_element(c.expected.begin(), c.expected.end()), 1e-6);
    EXPECT_NEAR(*result->before.volume, *std::max_element(c.channels.begin(), c.channels.end()), 1e-6);
    EXPECT_EQ(result->command, c.command);
  }
}

TEST(SystemOutputAudioMath, AdjustsAndMeasuresVolumes) {
  namespace M = SystemOutputAudioMath;
  EXPECT_EQ(M::effectiveVolume({}), std::unexpected(AudioE(AudioE::MalformedProperty{"read output volume"})));
  EXPECT_EQ(M::effectiveVolume({0.2f, 0.7f, 0.1f}), 0.7f);
  EXPECT_EQ(M::effectiveVolume({1.5f}), std::unexpected(AudioE(AudioE::InvalidVolumeValue{"read output volume"})));
  EXPECT_EQ(M::adjustedVolumes({0.3f, -0.2f}, 0.1f, true), std::unexpected(AudioE(AudioE::InvalidVolumeValue{"adjust output volume"})));
  EXPECT_EQ(M::adjustedVolumes({}, 0.1f, false), std::unexpected(AudioE(AudioE::MalformedProperty{"read output volume"})));

  // Without balance every channel gets the target, the loudest channel plus the step.
  const auto flat = M::adjustedVolumes({0.4f, 0.8f}, 0.1f, false);
  ASSERT_TRUE(flat);
  EXPECT_EQ(*flat, (std::vector<float>{0.8f + 0.1f, 0.8f + 0.1f}));
  // With balance the ratio is target over current: 0.9 / 0.8 = 1.125.
  const auto kept = M::adjustedVolumes({0.4f, 0.8f}, 0.1f, true);
  ASSERT_TRUE(kept);
  EXPECT_FLOAT_EQ((*kept)[0], 0.45f);
  EXPECT_FLOAT_EQ((*kept)[1], 0.9f);
  // One channel never scales.
  EXPECT_EQ(M::adjustedVolumes({0.3f}, -0.1f, true), (std::vector<float>{0.3f - 0.1f}));
}

TEST(SystemOutputAudioController, MutesUnmutesAndToggles) {
  struct Case {
    std::vector<std::uint32_t> before;
    Command command;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {{0, 0}, Command::mute, 1},         {{1, 1}, Command::mute, 1},         {{1, 0}, Command::unmute, 0},
      {{1, 1}, Command::toggleMute, 0},   {{1, 0}, Command::toggleMute, 1},   {{0, 0}, Command::toggleMute, 1},
      {{0, 1, 1}, Command::toggleMute, 1}, {{0, 0}, Command::unmute, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.command) << " with " << c.before.size() << " channels, first "
                                      << c.before[0]);
    Device device;
    device.layout({static_cast<std::uint32_t>(c.before.size())}).channelMutes(c.before).virtualMain(0.6f);
    const auto result = device.controller.execute(c.command);
    ASSERT_TRUE(result) << describe(result);
    EXPECT_EQ(result->controlKind, Kind::perChannel);
    for (std::uint32_t i = 1; i <= c.before.size(); ++i) EXPECT_EQ(device.backend->uint32Value(kDevice, muteAt(i)), c.expected);
    EXPECT_EQ(result->before.muted, std::all_of(c.before.begin(), c.before.end(), [](auto m) { return m != 0; }));
    EXPECT_EQ(result->after.muted, c.expected == 1);
    EXPECT_FLOAT_EQ(*result->before.volume, 0.6f);
    EXPECT_FLOAT_EQ(*result->after.volume, 0.6f);
    for (const auto& write : device.backend->writes()) EXPECT_EQ(write.address.selector, sop::mute);
  }
}

TEST(SystemOutputAudioController, RestoresAPartialWriteInReverseOrder) {
  struct Case {
    const char* name;
    bool mute;
    std::vector<std::size_t> restoreFailsAt;  // channels whose restore fails
    std::optional<AudioE> error;
  };
  const std::vector<Case> cases = {
      {"volume, every restore succeeds", false, {}, AudioE::ChannelTransactionFailed{"set output volume", true}},
      {"volume, the second channel's restore fails", false, {2}, AudioE::ChannelTransactionFailed{"set output volume", false}},
      {"mute, every restore succeeds", true, {}, AudioE::ChannelTransactionFailed{"set output mute", true}},
      {"mute, the first channel's restore fails", true, {1}, AudioE::ChannelTransactionFailed{"set output mute", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    device.channelVolumes({0.1f, 0.2f, 0.3f, 0.4f}).channelMutes({0, 0, 0, 0});
    auto at = c.mute ? muteAt : volumeAt;
    device.backend->property(kDevice, at(3)).writeStatuses = {kFailure};
    for (auto channel : c.restoreFailsAt) device.backend->property(kDevice, at(channel)).writeStatuses = {0, kFailure};

    const auto result = device.controller.execute(c.mute ? Command::mute : Command::volumeUp);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *c.error);
    EXPECT_EQ(device.writtenAddresses(), (std::vector<Address>{at(1), at(2), at(3), at(2), at(1)}));
    const auto& writes = device.backend->writes();
    EXPECT_EQ(writes[2].status, kFailure);
    if (c.mute) {
      for (std::uint32_t i = 1; i <= 4; ++i)
        EXPECT_EQ(device.backend->uint32Value(kDevice, muteAt(i)), c.restoreFailsAt == std::vector<std::size_t>{i} ? 1u : 0u);
    } else {
      const auto now = device.volumes({volumeAt(1), volumeAt(2), volumeAt(3), volumeAt(4)});
      EXPECT_FLOAT_EQ(now[0], 0.1f);
      EXPECT_FLOAT_EQ(now[1], c.restoreFailsAt.empty() ? 0.2f : 0.25f);  // 0.2 × 0.5 / 0.4 stayed
      EXPECT_FLOAT_EQ(now[2], 0.3f);
      EXPECT_FLOAT_EQ(now[3], 0.4f);
    }
  }

  // A first write that fails has nothing to restore.
  Device device;
  device.channelVolumes({0.1f, 0.2f});
  device.backend->property(kDevice, volumeAt(1)).writeStatuses = {kFailure};
  const auto result = device.controller.execute(Command::volumeDown);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AudioE(AudioE::CoreAudioFailure{"set output volume", kFailure}));
  EXPECT_EQ(device.backend->writes().size(), 1u);
}

TEST(SystemOutputAudioController, InformationalReadsThatFailLeaveTheirPartEmpty) {
  Device volume;
  volume.virtualMain(0.5f).mainMute(true);
  volume.backend->property(kDevice, muteAt(0)).readStatus = kFailure;
  const auto up = volume.controller.execute(Command::volumeUp);
  ASSERT_TRUE(up) << describe(up);
  EXPECT_EQ(up->before.muted, std::nullopt);
  EXPECT_EQ(up->after.muted, std::nullopt);
  EXPECT_EQ(volume.writtenAddresses(), std::vector<Address>{kVirtualMain});  // never the mute

  Device unmuted;
  unmuted.virtualMain(0.5f).mainMute(true);
  const auto down = unmuted.controller.execute(Command::volumeDown);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->before, (SystemOutputAudioCommandResult::DeviceState{kDevice, 0.5f, true}));
  EXPECT_EQ(unmuted.backend->uint32Value(kDevice, muteAt(0)), 1u);

  Device mute;
  mute.mainMute(false).virtualMain(1.5f);
  const auto muted = mute.controller.execute(Command::mute);
  ASSERT_TRUE(muted) << describe(muted);
  EXPECT_EQ(muted->before, (SystemOutputAudioCommandResult::DeviceState{kDevice, std::nullopt, false}));
  EXPECT_EQ(muted->after, (SystemOutputAudioCommandResult::DeviceState{kDevice, std::nullopt, true}));
}

TEST(SystemOutputAudioController, AFailingReadAfterTheWriteIsReported) {
  Device device;
  device.virtualMain(0.5f);
  device.backend->property(kDevice, kVirtualMain).readStatuses = {0, kFailure};
  const auto result = device.controller.execute(Command::volumeUp);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AudioE(AudioE::CoreAudioFailure{"read output volume", kFailure}));
  EXPECT_FLOAT_EQ(*device.backend->floatValue(kDevice, kVirtualMain), 0.6f);  // the write happened

  Device mute;
  mute.mainMute(false);
  mute.backend->property(kDevice, muteAt(0)).readStatuses = {0, kFailure};
  const auto muted = mute.controller.execute(Command::mute);
  ASSERT_FALSE(muted);
  EXPECT_EQ(muted.error(), AudioE(AudioE::CoreAudioFailure{"read output mute", kFailure}));
  EXPECT_EQ(mute.backend->uint32Value(kDevice, muteAt(0)), 1u);
}

TEST(SystemOutputAudioError, SaysEachSentenceAsWritten) {
  const std::vector<std::pair<AudioE, std::string>> cases = {
      {AudioE::MalformedProperty{"read output volume"}, "Core Audio returned malformed output-control data."},
      {AudioE::InvalidVolumeValue{"read output volume"}, "Core Audio returned an invalid output-volume value."},
      // The status is the log's, never the sentence's.
      {AudioE::CoreAudioFailure{"x", static_cast<std::int32_t>(fourCharCode("!obj"))}, "The sound server did not let KivVoice read or change the output volume."},
      {AudioE::CoreAudioFailure{"x", -50}, "The sound server did not let KivVoice read or change the output volume."},
      {AudioE::CoreAudioFailure{"x", 6}, "The sound server did not let KivVoice read or change the output volume."},
      {AudioE::ChannelTransactionFailed{"x", true},
       "The per-channel output update failed and the previous values were restored."},
      {AudioE::ChannelTransactionFailed{"x", false},
       "The per-channel output update failed and could not be fully restored."},
      {AudioE::NoDefaultOutputDevice{}, "No default audio output device is available."},
      {AudioE::UnsupportedVolumeControl{}, "The current output device does not expose a writable volume control."},
      {AudioE::UnsupportedMuteControl{}, "The current output device does not expose a writable mute control."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(error.errorDescription(), sentence);
}

TEST(SystemOutputAudioCommand, FollowsThePlansCommandByPosition) {
  EXPECT_EQ(systemOutputAudioCommand(ConductorSystemAudioCommand::volumeUp10), Command::volumeUp);
  EXPECT_EQ(systemOutputAudioCommand(ConductorSystemAudioCommand::volumeDown10), Command::volumeDown);
  EXPECT_EQ(systemOutputAudioCommand(ConductorSystemAudioCommand::mute), Command::mute);
  EXPECT_EQ(systemOutputAudioCommand(ConductorSystemAudioCommand::unmute), Command::unmute);
  EXPECT_EQ(systemOutputAudioCommand(ConductorSystemAudioCommand::toggleMute), Command::toggleMute);
}

}  // namespace
}  // namespace kiv
