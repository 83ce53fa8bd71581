#include "platform/linux/PulseAudioIntrospection.h"
#include "platform/linux/PulseAudioSession.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <functional>
#include <memory>
#include <variant>

namespace kiv {
namespace {

struct DeviceQuery {
  bool finished = false;
  bool found = false;
  PulseAudioDeviceInfo info;
};

std::string propertyText(const pa_proplist* properties, const char* key) {
  const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
  return value ? value : "";
}

template <class Info>
void takeDevice(DeviceQuery& query, const Info* device, PulseAudioDeviceInfo::Kind kind) {
  query.found = true;
  query.info.kind = kind;
  query.info.index = device->index;
  query.info.name = device->name ? device->name : "";
  query.info.description = device->description ? device->description : "";
  query.info.bus = propertyText(device->proplist, PA_PROP_DEVICE_BUS);
  query.info.sampleRate = device->sample_spec.rate;
  query.info.channelCount = device->sample_spec.channels;
}

void onSource(pa_context*, const pa_source_info* source, int eol, void* userData) {
  auto* query = static_cast<DeviceQuery*>(userData);
  if (eol != 0) {
    query->finished = true;
    return;
  }
  if (!source) return;
  takeDevice(*query, source, PulseAudioDeviceInfo::Kind::source);
  query->info.stateValid = PA_SOURCE_IS_OPENED(source->state) || source->state == PA_SOURCE_SUSPENDED;
  query->info.isMonitor = source->monitor_of_sink != PA_INVALID_INDEX;
}

void onSink(pa_context*, const pa_sink_info* sink, int eol, void* userData) {
  auto* query = static_cast<DeviceQuery*>(userData);
  if (eol != 0) {
    query->finished = true;
    return;
  }
  if (!sink) return;
  takeDevice(*query, sink, PulseAudioDeviceInfo::Kind::sink);
  query->info.stateValid = PA_SINK_IS_OPENED(sink->state) || sink->state == PA_SINK_SUSPENDED;
}

std::expected<PulseAudioServerInfo, PlatformError> askServerInfo(PulseAudioSession& session) {
  struct Query {
    bool finished = false;
    PulseAudioServerInfo info;
  } query;
  pa_operation* operation = pa_context_get_server_info(
      session.context(),
      [](pa_context*, const pa_server_info* server, void* userData) {
        auto* q = static_cast<Query*>(userData);
        if (server) {
          q->info.serverName = server->server_name ? server->server_name : "";
          q->info.serverVersion = server->server_version ? server->server_version : "";
          q->info.defaultSourceName = server->default_source_name ? server->default_source_name : "";
          q->info.defaultSinkName = server->default_sink_name ? server->default_sink_name : "";
        }
        q->finished = true;
      },
      &query);
  if (auto done = session.await(operation, query.finished, "Cannot read the PulseAudio server information"); !done)
    return std::unexpected(done.error());
  return query.info;
}

// By name or by index.
std::expected<PulseAudioDeviceInfo, PlatformError> askDevice(PulseAudioSession& session,
                                                             PulseAudioDeviceInfo::Kind kind,
                                                             const std::variant<std::string, std::uint32_t>& key) {
  const bool isSource = kind == PulseAudioDeviceInfo::Kind::source;
  const std::string what = isSource ? "Cannot read the PulseAudio source" : "Cannot read the PulseAudio sink";
  DeviceQuery query;
  pa_operation* operation = nullptr;
  if (const auto* name = std::get_if<std::string>(&key)) {
    operation = isSource ? pa_context_get_source_info_by_name(session.context(), name->c_str(), onSource, &query)
                         : pa_context_get_sink_info_by_name(session.context(), name->c_str(), onSink, &query);
  } else {
    const std::uint32_t index = std::get<std::uint32_t>(key);
    operation = isSource ? pa_context_get_source_info_by_index(session.context(), index, onSource, &query)
                         : pa_context_get_sink_info_by_index(session.context(), index, onSink, &query);
  }
  if (auto done = session.await(operation, query.finished, what); !done) return std::unexpected(done.error());
  if (!query.found) return std::unexpected(pulseAudioError(PA_ERR_NOENTITY, what));
  return query.info;
}

PulseAudioSourceInfo sourceInfoOf(const PulseAudioDeviceInfo& device) {
  return PulseAudioSourceInfo{device.name, device.description, device.sampleRate, device.channelCount,
                              device.isMonitor};
}

}  // namespace

std::expected<PulseAudioServerInfo, PlatformError> PulseAudioIntrospection::serverInfo() const {
  PulseAudioSession session(timeout_);
  if (auto connected = session.connect(server_); !connected) return std::unexpected(connected.error());
  return askServerInfo(session);
}

std::expected<PulseAudioSourceInfo, PlatformError> PulseAudioIntrospection::sourceInfo(const std::string& name) const {
  PulseAudioSession session(timeout_);
  if (auto connected = session.connect(server_); !connected) return std::unexpected(connected.error());
  auto device = askDevice(session, PulseAudioDeviceInfo::Kind::source, name);
  if (!device) return std::unexpected(device.error());
  return sourceInfoOf(*device);
}

std::expected<PulseAudioSourceInfo, PlatformError> PulseAudioIntrospection::defaultSource() const {
  auto server = serverInfo();
  if (!server) return std::unexpected(server.error());
  if (server->defaultSourceName.empty())
    return std::unexpected(pulseAudioError(PA_ERR_NOENTITY, "PulseAudio has no default source"));
  return sourceInfo(server->defaultSourceName);
}

PulseAudioIntrospection::Connection::Connection(const PulseAudioIntrospection& settings)
    : server_(settings.server()), timeout_(settings.timeout()) {}

PulseAudioIntrospection::Connection::~Connection() = default;

std::expected<PulseAudioSession*, PlatformError> PulseAudioIntrospection::Connection::session() {
  if (session_ && session_->isGood()) return session_.get();
  auto fresh = std::make_unique<PulseAudioSession>(timeout_);
  if (auto connected = fresh->connect(server_); !connected) {
    session_.reset();
    return std::unexpected(connected.error());
  }
  session_ = std::move(fresh);
  return session_.get();
}

template <class Ask>
auto PulseAudioIntrospection::Connection::ask(const Ask& question) -> decltype(question(std::declval<PulseAudioSession&>())) {
  const bool reused = session_ != nullptr;
  auto session = this->session();
  if (!session) return std::unexpected(session.error());
  auto result = question(**session);
  if (result) return result;
  // A question that timed out or lost the server leaves the connection in doubt.
  const bool lost = !(*session)->isGood();
  if (lost || result.error().code == PA_ERR_TIMEOUT) session_.reset();
  // A kept connection learns only from a question that its server went away (a restart, say):
  // that question goes once more over a fresh connection, so the caller sees the new server.
  if (!lost || !reused) return result;
  session = this->session();
  if (!session) return std::unexpected(session.error());
  result = question(**session);
  if (!result && (!(*session)->isGood() || result.error().code == PA_ERR_TIMEOUT)) session_.reset();
  return result;
}

std::expected<PulseAudioServerInfo, PlatformError> PulseAudioIntrospection::Connection::serverInfo() {
  return ask([](PulseAudioSession& session) { return askServerInfo(session); });
}

std::expected<PulseAudioDeviceInfo, PlatformError> PulseAudioIntrospection::Connection::device(
    PulseAudioDeviceInfo::Kind kind, const std::string& name) {
  return ask([&](PulseAudioSession& session) { return askDevice(session, kind, name); });
}

std::expected<PulseAudioDeviceInfo, PlatformError> PulseAudioIntrospection::Connection::device(
    PulseAudioDeviceInfo::Kind kind, std::uint32_t index) {
  return ask([&](PulseAudioSession& session) { return askDevice(session, kind, index); });
}

}  // namespace kiv
