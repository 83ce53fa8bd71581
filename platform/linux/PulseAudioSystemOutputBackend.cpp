#include "platform/linux/PulseAudioSystemOutputBackend.h"

#include "platform/linux/PulseAudioSession.h"

#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kiv {

namespace sop = system_output_property;
using Address = SystemOutputPropertyAddress;

namespace {

constexpr std::int32_t kOutputStatusBadPropertySize = static_cast<std::int32_t>(fourCharCode("!siz"));

const Address kDefaultOutput{sop::defaultOutputDevice, sop::scopeGlobal, sop::mainElement};
const Address kVolume{sop::virtualMainVolume, sop::scopeOutput, sop::mainElement};
const Address kMute{sop::mute, sop::scopeOutput, sop::mainElement};
const Address kLayout{sop::streamConfiguration, sop::scopeOutput, sop::mainElement};

struct Sink {
  std::uint32_t index = PA_INVALID_INDEX;
  pa_cvolume volume{};
  bool muted = false;
};

// A call's answer: a value, or PulseAudio's error number (or a property status).
template <class T>
using Answer = std::expected<T, std::int32_t>;

std::int32_t outputStatusOf(const PlatformError& error) { return static_cast<std::int32_t>(error.code); }

class Call {
 public:
  Call(const std::optional<std::string>& server, std::chrono::milliseconds timeout) : session_(timeout) {
    if (auto connected = session_.connect(server); !connected) failure_ = outputStatusOf(connected.error());
  }

  std::optional<std::int32_t> failure() const { return failure_; }

  // The sink by index, or PA_ERR_NOENTITY when the server lists none.
  Answer<Sink> sink(std::uint32_t index) {
    struct Query {
      bool finished = false;
      std::optional<Sink> sink;
    } query;
    pa_operation* operation = pa_context_get_sink_info_by_index(
        session_.context(), index,
        [](pa_context*, const pa_sink_info* info, int eol, void* userData) {
          auto* q = static_cast<Query*>(userData);
          if (eol != 0) {
            q->finished = true;
          } else if (info) {
            q->sink = Sink{info->index, info->volume, info->mute != 0};
          }
        },
        &query);
    if (auto done = session_.await(operation, query.finished, "Cannot read the PulseAudio sink"); !done)
      return std::unexpected(outputStatusOf(done.error()));
    if (!query.sink) return std::unexpected(static_cast<std::int32_t>(PA_ERR_NOENTITY));
    return *query.sink;
  }

  // The default sink's index, or none when the server has no default sink.
  Answer<std::optional<std::uint32_t>> defaultSink() {
    struct Query {
      bool finished = false;
      std::string name;
    } query;
    pa_operation* operation = pa_context_get_server_info(
        session_.context(),
        [](pa_context*, const pa_server_info* server, void* userData) {
          auto* q = static_cast<Query*>(userData);
          if (server && server->default_sink_name) q->name = server->default_sink_name;
          q->finished = true;
        },
        &query);
    if (auto done = session_.await(operation, query.finished, "Cannot read the PulseAudio server information"); !done)
      return std::unexpected(outputStatusOf(done.error()));
    if (query.name.empty()) return std::optional<std::uint32_t>{};

    struct SinkQuery {
      bool finished = false;
      std::optional<std::uint32_t> index;
    } sinkQuery;
    operation = pa_context_get_sink_info_by_name(
        session_.context(), query.name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* userData) {
          auto* q = static_cast<SinkQuery*>(userData);
          if (eol != 0) {
            q->finished = true;
          } else if (info) {
            q->index = info->index;
          }
        },
        &sinkQuery);
    if (auto done = session_.await(operation, sinkQuery.finished, "Cannot read the PulseAudio sink"); !done) {
      // The default names a sink that has just gone: there is no default right now.
      if (done.error().code == PA_ERR_NOENTITY) return std::optional<std::uint32_t>{};
      return std::unexpected(outputStatusOf(done.error()));
    }
    return sinkQuery.index;
  }

  std::int32_t setVolume(std::uint32_t index, const pa_cvolume& volume) {
    return await(pa_context_set_sink_volume_by_index(session_.context(), index, &volume, onSuccess, &success_),
                 "Cannot set the PulseAudio sink volume");
  }

  std::int32_t setMute(std::uint32_t index, bool muted) {
    return await(pa_context_set_sink_mute_by_index(session_.context(), index, muted ? 1 : 0, onSuccess, &success_),
                 "Cannot set the PulseAudio sink mute");
  }

 private:
  struct Success {
    bool finished = false;
    bool succeeded = false;
  };
  static void onSuccess(pa_context*, int succeeded, void* userData) {
    auto* s = static_cast<Success*>(userData);
    s->finished = true;
    s->succeeded = succeeded != 0;
  }
  std::int32_t await(pa_operation* operation, const std::string& what) {
    auto done = session_.await(operation, success_.finished, what);
    if (!done) return outputStatusOf(done.error());
    if (!success_.succeeded) return pa_context_errno(session_.context());
    return 0;
  }

  PulseAudioSession session_;
  std::optional<std::int32_t> failure_;
  Success success_;
};

bool isSinkProperty(const Address& address) { return address == kVolume || address == kMute || address == kLayout; }

// The system object (1) has one property, the default output device; sink index 0 is device 1
// as well, so every other address of object 1 is that sink's.
bool isSystemProperty(SystemAudioObjectID object, const Address& address) {
  return object == sop::systemObject && address == kDefaultOutput;
}

std::optional<std::uint32_t> sinkIndexOf(SystemAudioObjectID object) {
  if (object == 0) return std::nullopt;
  return object - 1;
}

// The bytes of a property of the system object or of a sink.
Answer<std::vector<std::uint8_t>> propertyBytes(Call& call, SystemAudioObjectID object, const Address& address) {
  if (isSystemProperty(object, address)) {
    const auto sink = call.defaultSink();
    if (!sink) return std::unexpected(sink.error());
    return audio_property::uint32Bytes(*sink ? PulseAudioSystemOutputBackend::deviceID(**sink) : 0);
  }
  const auto index = sinkIndexOf(object);
  if (!index) return std::unexpected(sop::statusBadObject);
  const auto sink = call.sink(*index);
  if (!sink) return std::unexpected(sink.error() == PA_ERR_NOENTITY ? sop::statusBadObject : sink.error());
  if (address == kVolume) {
    const float volume = static_cast<float>(pa_cvolume_max(&sink->volume)) / static_cast<float>(PA_VOLUME_NORM);
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &volume, 4);
    return bytes;
  }
  if (address == kMute) return audio_property::uint32Bytes(sink->muted ? 1 : 0);
  if (address == kLayout) return audio_property::bufferListBytes({sink->volume.channels});
  return std::unexpected(sop::statusUnknownProperty);
}

}  // namespace

bool PulseAudioSystemOutputBackend::hasProperty(SystemAudioObjectID object, const Address& address) {
  if (isSystemProperty(object, address)) return true;
  if (!isSinkProperty(address) || !sinkIndexOf(object)) return false;
  Call call(server_, timeout_);
  return !call.failure() && call.sink(*sinkIndexOf(object)).has_value();
}

std::int32_t PulseAudioSystemOutputBackend::isSettable(SystemAudioObjectID object, const Address& address, bool& settable) {
  Call call(server_, timeout_);
  if (call.failure()) return *call.failure();
  const auto bytes = propertyBytes(call, object, address);
  if (!bytes) return bytes.error();
  settable = address == kVolume || address == kMute;
  return 0;
}

std::int32_t PulseAudioSystemOutputBackend::dataSize(SystemAudioObjectID object, const Address& address, std::uint32_t& size) {
  Call call(server_, timeout_);
  if (call.failure()) return *call.failure();
  const auto bytes = propertyBytes(call, object, address);
  if (!bytes) return bytes.error();
  size = static_cast<std::uint32_t>(bytes->size());
  return 0;
}

std::int32_t PulseAudioSystemOutputBackend::getData(SystemAudioObjectID object, const Address& address,
                                                    std::uint32_t& size, void* data) {
  Call call(server_, timeout_);
  if (call.failure()) return *call.failure();
  const auto bytes = propertyBytes(call, object, address);
  if (!bytes) return bytes.error();
  if (bytes->size() > size) return kOutputStatusBadPropertySize;
  std::memcpy(data, bytes->data(), bytes->size());
  size = static_cast<std::uint32_t>(bytes->size());
  return 0;
}

std::int32_t PulseAudioSystemOutputBackend::setData(SystemAudioObjectID object, const Address& address,
                                                    std::uint32_t size, const void* data) {
  if (isSystemProperty(object, address)) return sop::statusNotSettable;
  const auto index = sinkIndexOf(object);
  if (!index) return sop::statusBadObject;
  if (!isSinkProperty(address)) return sop::statusUnknownProperty;
  if (address == kLayout) return sop::statusNotSettable;
  if (size != 4) return kOutputStatusBadPropertySize;

  Call call(server_, timeout_);
  if (call.failure()) return *call.failure();
  auto sink = call.sink(*index);
  if (!sink) return sink.error() == PA_ERR_NOENTITY ? sop::statusBadObject : sink.error();
  if (address == kMute) {
    std::uint32_t muted = 0;
    std::memcpy(&muted, data, 4);
    return call.setMute(sink->index, muted != 0);
  }
  float volume = 0;
  std::memcpy(&volume, data, 4);
  if (!std::isfinite(volume) || volume < 0 || volume > 1) return PA_ERR_INVALID;
  // Scaling keeps the channels' balance; silent channels all get the new volume.
  const auto target = static_cast<pa_volume_t>(std::lround(static_cast<double>(volume) * PA_VOLUME_NORM));
  pa_cvolume scaled = sink->volume;
  if (!pa_cvolume_scale(&scaled, target)) return PA_ERR_INVALID;
  return call.setVolume(sink->index, scaled);
}

}  // namespace kiv
