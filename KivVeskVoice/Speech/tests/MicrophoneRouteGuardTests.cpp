#include "KivVeskVoice/Speech/MicrophoneRouteGuard.h"
#include "platform/sim/SimulatedAudioPropertySource.h"
#include "textcore/VoiceL10n.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace kiv {
namespace {

namespace ap = audio_property;
using Guard = MicrophoneRouteGuard;
using E = Guard::InspectionError;
using Transport = Guard::Transport;
using Source = SimulatedAudioPropertySource;

constexpr AudioObjectID kMic = 40;
constexpr AudioObjectID kSpeakers = 50;

// A built-in microphone (one stereo input buffer) and built-in speakers (two output buffers).
Source builtInRoute() {
  Source source;
  source.addDevice(kMic, {"MacBook Microphone", "BuiltInMicrophoneDevice", ap::transportBuiltIn, 48000, {2}, {}, 1});
  source.addDevice(kSpeakers, {"MacBook Speakers", "BuiltInSpeakerDevice", ap::transportBuiltIn, 44100, {}, {2, 2}, 1});
  source.setDefaultInput(kMic);
  source.setDefaultOutput(kSpeakers);
  return source;
}

AudioPropertyAddress at(AudioObjectID object, std::uint32_t selector, std::uint32_t scope = ap::scopeGlobal) {
  return {object, selector, scope};
}

void setTransport(Source& s, AudioObjectID id, std::uint32_t code) {
  s.setData(at(id, ap::transportType), {0, ap::uint32Bytes(code)});
}
void setRate(Source& s, AudioObjectID id, double rate) {
  s.setData(at(id, ap::nominalSampleRate), {0, ap::float64Bytes(rate)});
}

// A buffer list whose header claims `declared` buffers while `records` of them are present.
std::vector<std::uint8_t> bufferListClaiming(std::uint32_t declared, std::vector<std::uint32_t> records) {
  auto bytes = ap::bufferListBytes(records);
  const auto count = ap::uint32Bytes(declared);
  std::memcpy(bytes.data(), count.data(), 4);
  return bytes;
}

TEST(MicrophoneRouteGuard, TransportCodesAndRawValues) {
  struct Case {
    std::uint32_t code;
    Transport transport;
    const char* raw;
    bool bluetooth;
  };
  const Case cases[] = {
      {fourCharCode("bltn"), Transport::builtIn, "builtIn", false},
      {fourCharCode("blue"), Transport::bluetooth, "bluetooth", true},
      {fourCharCode("blea"), Transport::bluetoothLowEnergy, "bluetoothLowEnergy", true},
      {fourCharCode("usb "), Transport::usb, "usb", false},
      {fourCharCode("grup"), Transport::aggregate, "aggregate", false},
      {fourCharCode("virt"), Transport::virtual_, "virtual", false},
      {fourCharCode("airp"), Transport::airPlay, "airPlay", false},
      {fourCharCode("hdmi"), Transport::hdmi, "hdmi", false},
      {fourCharCode("dprt"), Transport::displayPort, "displayPort", false},
      {fourCharCode("thun"), Transport::thunderbolt, "thunderbolt", false},
      {0, Transport::other, "other", false},
      {fourCharCode("pci "), Transport::other, "other", false},
      {fourCharCode("usb"  "\0"), Transport::other, "other", false},  // no trailing space: another code
      {fourCharCode("BLUE"), Transport::other, "other", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Guard::transport(c.code), c.transport) << c.raw;
    EXPECT_EQ(Guard::rawValue(c.transport), c.raw);
    EXPECT_EQ(Guard::isBluetooth(c.transport), c.bluetooth) << c.raw;
    EXPECT_EQ(Guard::transportFromRaw(c.raw), c.transport);
  }
  EXPECT_FALSE(Guard::transportFromRaw("Bluetooth"));
  EXPECT_FALSE(Guard::transportFromRaw("virtual_"));
}

TEST(MicrophoneRouteGuard, ReadsSixteenPropertiesInOrder) {
  Source source = builtInRoute();
  const auto snapshot = Guard::inspectCurrentRoute(source);
  ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();

  using K = Source::CallKind;
  const std::vector<Source::Call> expected = {
      {K::read, at(ap::systemObject, ap::defaultInputDevice), 4},
      {K::read, at(ap::systemObject, ap::defaultOutputDevice), 4},
      {K::readString, at(kMic, ap::name), 0},
      {K::readString, at(kMic, ap::deviceUID), 0},
      {K::read, at(kMic, ap::transportType), 4},
      {K::read, at(kMic, ap::nominalSampleRate), 8},
      {K::dataSize, at(kMic, ap::streamConfiguration, ap::scopeInput), 0},
      {K::read, at(kMic, ap::streamConfiguration, ap::scopeInput), 24},
      {K::read, at(kMic, ap::deviceIsAlive), 4},
      {K::readString, at(kSpeakers, ap::name), 0},
      {K::readString, at(kSpeakers, ap::deviceUID), 0},
      {K::read, at(kSpeakers, ap::transportType), 4},
      {K::read, at(kSpeakers, ap::nominalSampleRate), 8},
      {K::dataSize, at(kSpeakers, ap::streamConfiguration, ap::scopeOutput), 0},
      {K::read, at(kSpeakers, ap::streamConfiguration, ap::scopeOutput), 40},
      {K::read, at(kSpeakers, ap::deviceIsAlive), 4},
  };
  EXPECT_EQ(source.calls(), expected);

  EXPECT_EQ(snapshot->input, (Guard::Endpoint{kMic, "BuiltInMicrophoneDevice", "MacBook Microphone",
                                              Transport::builtIn, 48000, 2}));
  EXPECT_EQ(snapshot->output,
            (Guard::Endpoint{kSpeakers, "BuiltInSpeakerDevice", "MacBook Speakers", Transport::builtIn, 44100, 4}));
  EXPECT_FALSE(snapshot->isBluetoothInputActive());
  EXPECT_FALSE(snapshot->isBluetoothOutputActive());
  EXPECT_FALSE(snapshot->mayReduceBluetoothPlaybackQuality());
}

TEST(MicrophoneRouteGuard, NoDefaultInputReadsNothingElse) {
  Source source = builtInRoute();
  source.setDefaultInput(0);
  EXPECT_EQ(Guard::inspectCurrentRoute(source).error(), E(E::NoDefaultInputDevice{}));
  ASSERT_EQ(source.calls().size(), 1u);
  EXPECT_EQ(source.calls()[0].address, at(ap::systemObject, ap::defaultInputDevice));
}

TEST(MicrophoneRouteGuard, BluetoothCombinations) {
  struct Case {
    const char* name;
    std::uint32_t input;
    std::uint32_t output;
    bool inputActive;
    bool outputActive;
    bool mayReduce;
  };
  const Case cases[] = {
      {"Bluetooth microphone, built-in speakers", ap::transportBluetooth, ap::transportBuiltIn, true, false, false},
      {"built-in microphone, Bluetooth headphones", ap::transportBuiltIn, ap::transportBluetooth, false, true, false},
      {"one classic headset", ap::transportBluetooth, ap::transportBluetooth, true, true, true},
      {"LE input, classic output", ap::transportBluetoothLE, ap::transportBluetooth, true, true, true},
      {"classic input, LE output", ap::transportBluetooth, ap::transportBluetoothLE, true, true, true},
      {"USB microphone, USB output", ap::transportUSB, ap::transportUSB, false, false, false},
  };
  for (const Case& c : cases) {
    Source source = builtInRoute();
    setTransport(source, kMic, c.input);
    setTransport(source, kSpeakers, c.output);
    const auto snapshot = Guard::inspectCurrentRoute(source);
    ASSERT_TRUE(snapshot) << c.name;
    EXPECT_EQ(snapshot->isBluetoothInputActive(), c.inputActive) << c.name;
    EXPECT_EQ(snapshot->isBluetoothOutputActive(), c.outputActive) << c.name;
    EXPECT_EQ(snapshot->mayReduceBluetoothPlaybackQuality(), c.mayReduce) << c.name;
    EXPECT_EQ(Guard::isBluetoothInputActive(source), c.inputActive) << c.name;
  }
}

TEST(MicrophoneRouteGuard, EdgeCases) {
  const std::string in(Guard::inspectDefaultInput);
  const std::string out(Guard::inspectDefaultOutput);
  const auto nope = static_cast<std::int32_t>(fourCharCode("nope"));
  using Setup = std::function<void(Source&)>;
  struct Case {
    const char* name;
    Setup setup;
    std::optional<E> error;  // none: a valid snapshot
  };
  const auto layout = [](AudioObjectID id, std::uint32_t scope, std::vector<std::uint8_t> bytes) {
    return [=](Source& s) { s.setStreamLayout(id, scope, bytes); };
  };
  const Case cases[] = {
      {"no default output", [](Source& s) { s.setDefaultOutput(0); }, E::NoDefaultOutputDevice{}},
      {"default input read fails",
       [=](Source& s) { s.setData(at(ap::systemObject, ap::defaultInputDevice), {nope, {}}); },
       E::CoreAudioFailure{std::string(Guard::readDefaultInput), nope}},
      {"default output of two bytes",
       [](Source& s) { s.setData(at(ap::systemObject, ap::defaultOutputDevice), {0, {1, 0}}); },
       E::MalformedProperty{std::string(Guard::readDefaultOutput)}},
      {"default output of eight bytes",
       [](Source& s) { s.setData(at(ap::systemObject, ap::defaultOutputDevice), {0, ap::float64Bytes(50)}); },
       E::MalformedProperty{std::string(Guard::readDefaultOutput)}},
      {"default input names a missing device", [](Source& s) { s.setDefaultInput(99); },
       E::CoreAudioFailure{in, ap::statusUnknownProperty}},
      // Rates at the bounds are valid; just outside them, or not finite, the device is not.
      {"rate 8000", [](Source& s) { setRate(s, kMic, 8000); }, std::nullopt},
      {"rate 384000", [](Source& s) { setRate(s, kSpeakers, 384000); }, std::nullopt},
      {"rate 7999.9", [](Source& s) { setRate(s, kMic, 7999.9); }, E::InvalidDevice{in}},
      {"rate 384000.1", [](Source& s) { setRate(s, kSpeakers, 384000.1); }, E::InvalidDevice{out}},
      {"infinite rate", [](Source& s) { setRate(s, kMic, std::numeric_limits<double>::infinity()); },
       E::InvalidDevice{in}},
      {"NaN rate", [](Source& s) { setRate(s, kMic, std::numeric_limits<double>::quiet_NaN()); }, E::InvalidDevice{in}},
      {"rate of four bytes", [](Source& s) { s.setData(at(kMic, ap::nominalSampleRate), {0, ap::uint32Bytes(48000)}); },
       E::MalformedProperty{in}},
      {"not alive", [](Source& s) { s.setData(at(kSpeakers, ap::deviceIsAlive), {0, ap::uint32Bytes(0)}); },
       E::InvalidDevice{out}},
      {"alive as any non-zero value",
       [](Source& s) { s.setData(at(kSpeakers, ap::deviceIsAlive), {0, ap::uint32Bytes(0x80000000)}); }, std::nullopt},
      {"liveness read fails", [](Source& s) { s.setData(at(kMic, ap::deviceIsAlive), {-50, {}}); },
       E::CoreAudioFailure{in, -50}},
      // Names and identifiers: one string reference, present.
      {"name without a string", [](Source& s) { s.setString(at(kMic, ap::name), {0, 8, std::nullopt}); },
       E::MalformedProperty{in}},
      {"identifier of the wrong size", [](Source& s) { s.setString(at(kSpeakers, ap::deviceUID), {0, 4, "x"}); },
       E::MalformedProperty{out}},
      {"name read fails", [](Source& s) { s.setString(at(kSpeakers, ap::name), {-50, 8, "x"}); },
       E::CoreAudioFailure{out, -50}},
      {"empty name is still a name", [](Source& s) { s.setString(at(kMic, ap::name), {0, 8, ""}); }, std::nullopt},
      // Stream layouts.
      {"input device without input streams", layout(kMic, ap::scopeInput, ap::bufferListBytes({})),
       E::MalformedProperty{in}},
      {"a buffer of zero channels", layout(kMic, ap::scopeInput, ap::bufferListBytes({0})), E::MalformedProperty{in}},
      {"zero and one channels", layout(kMic, ap::scopeInput, ap::bufferListBytes({0, 1})), std::nullopt},
      {"256 channels", layout(kSpeakers, ap::scopeOutput, ap::bufferListBytes({128, 100, 28})), std::nullopt},
      {"257 channels", layout(kSpeakers, ap::scopeOutput, ap::bufferListBytes({128, 100, 29})),
       E::MalformedProperty{out}},
      {"a huge count that wraps 32 bits",
       layout(kSpeakers, ap::scopeOutput, ap::bufferListBytes({0xFFFFFFFF, 2})), E::MalformedProperty{out}},
      {"more buffers declared than returned", layout(kMic, ap::scopeInput, bufferListClaiming(3, {1, 1})),
       E::MalformedProperty{in}},
      {"size query below 24",
       [](Source& s) { s.setSize(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, 23}); },
       E::MalformedProperty{in}},
      {"size query above 1 MiB",
       [](Source& s) { s.setSize(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, 1048577}); },
       E::MalformedProperty{in}},
      {"size query fails",
       [=](Source& s) { s.setSize(at(kSpeakers, ap::streamConfiguration, ap::scopeOutput), {nope, 24}); },
       E::CoreAudioFailure{out, nope}},
      {"layout read fails",
       [](Source& s) { s.setData(at(kMic, ap::streamConfiguration, ap::scopeInput), {-50, {}}); },
       E::CoreAudioFailure{in, -50}},
      {"layout returns less than 24 bytes",
       [](Source& s) { s.setData(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, ap::uint32Bytes(1)}); },
       E::MalformedProperty{in}},
      {"layout returns more than asked for",
       [](Source& s) {
         s.setSize(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, 24});
         s.setData(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, ap::bufferListBytes({1, 1})});
       },
       E::MalformedProperty{in}},
      {"layout shorter than the size asked for but complete",
       [](Source& s) {
         s.setSize(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, 4096});
         s.setData(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, ap::bufferListBytes({1})});
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    Source source = builtInRoute();
    c.setup(source);
    const auto result = Guard::inspectCurrentRoute(source);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name << ": " << result.error().errorDescription();
    }
  }
}

TEST(MicrophoneRouteGuard, FirstFailureStopsTheReads) {
  Source source = builtInRoute();
  setRate(source, kMic, 1);
  EXPECT_EQ(Guard::inspectCurrentRoute(source).error(), E(E::InvalidDevice{std::string(Guard::inspectDefaultInput)}));
  // The input device was read to its end (liveness included); the output device not at all.
  ASSERT_EQ(source.calls().size(), 9u);
  EXPECT_EQ(source.calls().back().address, at(kMic, ap::deviceIsAlive));

  Source layoutFails = builtInRoute();
  layoutFails.setSize(at(kMic, ap::streamConfiguration, ap::scopeInput), {0, 8});
  EXPECT_FALSE(Guard::inspectCurrentRoute(layoutFails));
  ASSERT_EQ(layoutFails.calls().size(), 7u);  // the layout itself is not read
  EXPECT_EQ(layoutFails.calls().back().kind, Source::CallKind::dataSize);
}

TEST(MicrophoneRouteGuard, DescriptionsAndStatusTexts) {
  EXPECT_EQ(E::describe(-50), "-50");
  EXPECT_EQ(E::describe(static_cast<std::int32_t>(fourCharCode("nope"))), "'nope' / 1852797029");
  EXPECT_EQ(E::describe(static_cast<std::int32_t>(fourCharCode("who?"))), "'who?' / 2003332927");
  struct Case {
    E error;
    const char* description;
  };
  const Case cases[] = {
      {E::MalformedProperty{"x"}, "Core Audio returned malformed audio-route data."},
      {E::InvalidDevice{"x"}, "The current audio route is invalid."},
      // The status is the log's, never the sentence's.
      {E::CoreAudioFailure{"x", -50}, "The sound server did not tell KivVoice which microphone is in use."},
      {E::CoreAudioFailure{"x", static_cast<std::int32_t>(fourCharCode("nope"))}, "The sound server did not tell KivVoice which microphone is in use."},
      {E::NoDefaultInputDevice{}, "No default audio input device is available."},
      {E::NoDefaultOutputDevice{}, "No default audio output device is available."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.errorDescription(), c.description);
  // The operation belongs to the value, not to the description.
  EXPECT_NE(E(E::InvalidDevice{"a"}), E(E::InvalidDevice{"b"}));
  EXPECT_NE(E(E::InvalidDevice{"a"}), E(E::MalformedProperty{"a"}));
  EXPECT_NE(E(E::CoreAudioFailure{"a", 1}), E(E::CoreAudioFailure{"a", 2}));

  VoiceL10n::setTable({{"The sound server did not tell KivVoice which microphone is in use.", "Le serveur de son n'a pas dit quel microphone est utilisé."}});
  EXPECT_EQ(E(E::CoreAudioFailure{"x", -50}).errorDescription(), "Le serveur de son n'a pas dit quel microphone est utilisé.");
  VoiceL10n::setTable({});
}

TEST(MicrophoneRouteGuard, CapturedAtIsTakenAfterTheReadsAndCountsForEquality) {
  Source source = builtInRoute();
  std::size_t callsWhenStamped = 0;
  const auto stamp = Guard::WallClock::time_point(std::chrono::seconds(1700000000));
  const auto snapshot = Guard::inspectCurrentRoute(source, [&] {
    callsWhenStamped = source.calls().size();
    return stamp;
  });
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(callsWhenStamped, 16u);
  EXPECT_EQ(snapshot->capturedAt, stamp);

  // Same route, a moment apart: not equal.
  const auto first = Guard::inspectCurrentRoute(source);
  const auto second = Guard::inspectCurrentRoute(source);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->input, second->input);
  EXPECT_EQ(first->output, second->output);
  EXPECT_LT(first->capturedAt, second->capturedAt);
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace kiv
