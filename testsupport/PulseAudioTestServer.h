#pragma once
// A PulseAudio server private to one test: its own folder, a native-protocol socket in it
// (anonymous access), and a null sink (48 kHz stereo s16le) whose monitor is the default
// source, so whatever is played into the sink is heard by capture. Started by the test, ended
// by its process id.
#include <filesystem>
#include <string>
#include <vector>
#include <sys/types.h>

namespace kiv::testing {

class PulseAudioTestServer {
 public:
  // Starts the server and waits until it answers; throws std::runtime_error when it cannot.
  PulseAudioTestServer();
  ~PulseAudioTestServer();
  PulseAudioTestServer(const PulseAudioTestServer&) = delete;
  PulseAudioTestServer& operator=(const PulseAudioTestServer&) = delete;

  // The address clients use: "unix:<socket>".
  std::string serverAddress() const { return "unix:" + socket_.string(); }
  std::string sinkName() const { return "kivtest"; }
  const std::filesystem::path& folder() const { return folder_; }

  // Plays a WAV file into the sink with paplay and waits until it has been played.
  void play(const std::filesystem::path& wav) const;
  // Runs pactl against this server ("load-module", "set-default-sink", ...) and returns what it
  // printed; throws when it fails.
  std::string pactl(const std::vector<std::string>& arguments) const;
  // Ends the server now; its folder stays until the object goes.
  void stop();
  // Ends the server and starts a new one on the same socket with the same sink, as a desktop's
  // sound server restarts after an update; throws when the new one does not come up.
  void restart();

  // Writes `text` spoken by espeak-ng to a WAV file in the server's folder.
  std::filesystem::path speak(const std::string& text, const std::string& name = "speech.wav") const;

 private:
  void launch();
  void shutdown();

  std::filesystem::path folder_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

}  // namespace kiv::testing
