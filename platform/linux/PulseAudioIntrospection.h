#pragma once
// Asks a PulseAudio server (or PipeWire's PulseAudio service) about itself: its name and
// version, its default source and sink, and a source's or sink's format and bus. Each question
// opens a short connection of its own, or goes over a Connection kept for a series of them, and
// gives up after a time-out, so an absent or stuck server never blocks the caller for long.
#include "platform/PlatformError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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

// One source or sink as the server describes it.
struct PulseAudioDeviceInfo {
  enum class Kind { source, sink };
  Kind kind = Kind::source;
  std::uint32_t index = 0;
  std::string name;         // the server's stable name
  std::string description;  // the name shown to people
  std::string bus;          // the "device.bus" property ("pci", "usb", "bluetooth"); empty for virtual devices
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
  bool stateValid = false;  // the server reports a valid state (running, idle or suspended)
  bool isMonitor = false;   // a source that hears what a sink plays
  friend bool operator==(const PulseAudioDeviceInfo&, const PulseAudioDeviceInfo&) = default;
};

class PulseAudioSession;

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
  std::chrono::milliseconds timeout() const { return timeout_; }

  // A connection kept open for a series of questions, each with its own time-out. A failed
  // question drops the connection; the next one connects again. A question that finds the kept
  // connection's server gone is asked once more on a fresh one. Not thread-safe.
  class Connection {
   public:
    explicit Connection(const PulseAudioIntrospection& settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::expected<PulseAudioServerInfo, PlatformError> serverInfo();
    // A device that does not exist fails with PA_ERR_NOENTITY as the code.
    std::expected<PulseAudioDeviceInfo, PlatformError> device(PulseAudioDeviceInfo::Kind kind, const std::string& name);
    std::expected<PulseAudioDeviceInfo, PlatformError> device(PulseAudioDeviceInfo::Kind kind, std::uint32_t index);

   private:
    std::expected<PulseAudioSession*, PlatformError> session();
    template <class Ask>
    auto ask(const Ask& question) -> decltype(question(std::declval<PulseAudioSession&>()));

    std::optional<std::string> server_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<PulseAudioSession> session_;
  };

 private:
  std::optional<std::string> server_;
  std::chrono::milliseconds timeout_;
};

}  // namespace kiv
