#include "platform/linux/PulseAudioIntrospection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <functional>
#include <memory>

namespace kiv {
namespace {

PlatformError pulseError(int code, const std::string& what) {
  return PlatformError{PulseAudioIntrospection::errorDomain, code, what + ": " + pa_strerror(code)};
}

PlatformError timedOut(const std::string& what) {
  return PlatformError{PulseAudioIntrospection::errorDomain, PA_ERR_TIMEOUT, what + ": " + pa_strerror(PA_ERR_TIMEOUT)};
}

// One connection on a private main loop, run on the calling thread until a question is
// answered, the connection fails, or the time-out passes.
class Session {
 public:
  explicit Session(std::chrono::milliseconds timeout)
      : deadline_(std::chrono::steady_clock::now() + timeout) {
    loop_ = pa_mainloop_new();
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "KivVoice");
  }
  ~Session() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::expected<void, PlatformError> connect(const std::optional<std::string>& server) {
    if (!loop_ || !context_) return std::unexpected(pulseError(PA_ERR_INTERNAL, "Cannot create a PulseAudio context"));
    if (pa_context_connect(context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(pulseError(pa_context_errno(context_), "Cannot connect to PulseAudio"));
    bool settled = runUntil([&] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled) return std::unexpected(timedOut("Cannot connect to PulseAudio"));
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
      return std::unexpected(pulseError(pa_context_errno(context_), "Cannot connect to PulseAudio"));
    return {};
  }

  // Runs an operation to its end; `finished` is set by its callback.
  std::expected<void, PlatformError> await(pa_operation* operation, const bool& finished, const std::string& what) {
    if (!operation) return std::unexpected(pulseError(pa_context_errno(context_), what));
    const bool done = runUntil([&] { return finished || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!done) return std::unexpected(timedOut(what));
    if (!finished) return std::unexpected(pulseError(pa_context_errno(context_), what));
    return {};
  }

  pa_context* context() const { return context_; }

 private:
  bool runUntil(const std::function<bool()>& condition) {
    while (!condition()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  std::chrono::steady_clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct SourceQuery {
  bool finished = false;
  bool found = false;
  PulseAudioSourceInfo info;
};

void onSourceInfo(pa_context*, const pa_source_info* source, int eol, void* userData) {
  auto* query = static_cast<SourceQuery*>(userData);
  if (eol != 0) {
    query->finished = true;
    return;
  }
  if (!source) return;
  query->found = true;
  query->info.name = source->name ? source->name : "";
  query->info.description = source->description ? source->description : "";
  query->info.sampleRate = source->sample_spec.rate;
  query->info.channelCount = source->sample_spec.channels;
  query->info.isMonitor = source->monitor_of_sink != PA_INVALID_INDEX;
}

}  // namespace

std::expected<PulseAudioServerInfo, PlatformError> PulseAudioIntrospection::serverInfo() const {
  Session session(timeout_);
  if (auto connected = session.connect(server_); !connected) return std::unexpected(connected.error());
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

std::expected<PulseAudioSourceInfo, PlatformError> PulseAudioIntrospection::sourceInfo(const std::string& name) const {
  Session session(timeout_);
  if (auto connected = session.connect(server_); !connected) return std::unexpected(connected.error());
  SourceQuery query;
  pa_operation* operation = pa_context_get_source_info_by_name(session.context(), name.c_str(), onSourceInfo, &query);
  if (auto done = session.await(operation, query.finished, "Cannot read the PulseAudio source"); !done)
    return std::unexpected(done.error());
  if (!query.found) return std::unexpected(pulseError(PA_ERR_NOENTITY, "Cannot read the PulseAudio source"));
  return query.info;
}

std::expected<PulseAudioSourceInfo, PlatformError> PulseAudioIntrospection::defaultSource() const {
  auto server = serverInfo();
  if (!server) return std::unexpected(server.error());
  if (server->defaultSourceName.empty())
    return std::unexpected(pulseError(PA_ERR_NOENTITY, "PulseAudio has no default source"));
  return sourceInfo(server->defaultSourceName);
}

}  // namespace kiv
