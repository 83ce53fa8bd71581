#pragma once
// Asks a PulseAudio server (or PipeWire's PulseAudio service) about itself: its name and
// version, its default source and sink, and a source's format. Each question opens a short
// connection of its own and gives up after a time-out, so an absent or stuck server never
// blocks the caller for long.
#include "platform/PlatformError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kiv {

struct PulseAudioServerInfo {
  std::string serverName;
  std::string serverVersion;
  std::string defaultSourceName;
  std::string defaultSinkName;
  friend bool operator==(const PulseAudioServerInfo&, const PulseAudioServerInfo&) = default;
};

struct PulseAudioSourceInfo {
  std::string name;
  std::string description;
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
  bool isMonitor = false;  // hears what a sink plays
  friend bool operator==(const PulseAudioSourceInfo&, const PulseAudioSourceInfo&) = default;
};

class PulseAudioIntrospection {
 public:
  static constexpr const char* errorDomain = "PulseAudio";

  // `server`: a PulseAudio server address ("unix:/path"); none means the client's default
  // (PULSE_SERVER, then the user's session server). Never starts a server.
  explicit PulseAudioIntrospection(std::optional<std::string> server = std::nullopt,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(2000))
      : server_(std::move(server)), timeout_(timeout) {}

  std::expected<PulseAudioServerInfo, PlatformError> serverInfo() const;
  std::expected<PulseAudioSourceInfo, PlatformError> sourceInfo(const std::string& name) const;
  std::expected<PulseAudioSourceInfo, PlatformError> defaultSource() const;

  const std::optional<std::string>& server() const { return server_; }

 private:
  std::optional<std::string> server_;
  std::chrono::milliseconds timeout_;
};

}  // namespace kiv
