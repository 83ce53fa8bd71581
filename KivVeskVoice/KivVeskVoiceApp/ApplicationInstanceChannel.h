#pragma once
// Keeps one running KivVoice per user. The first launch holds a lock file and listens on a
// Unix-domain socket, both in the user's private runtime folder; a later launch finds the lock
// held, sends "reopen" over the socket, which asks the running one to bring a main window
// forward, and ends. A launch with a key option (see ApplicationKeyCommand) sends that key
// instead, without claiming. Only these messages from the same user count; a folder, lock file or socket
// of another owner or with a looser mode is refused. A crashed instance leaves no lock (the
// system drops it with the process), so its stale socket is simply replaced.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv {

class ApplicationInstanceChannel {
 public:
  static constexpr const char* lockName = "app.lock";
  static constexpr const char* socketName = "app.socket";

  enum class Role {
    primary,      // this process holds the lock and listens
    secondary,    // another instance holds it and was asked to come forward
    unreachable,  // another instance holds it but did not answer in time
  };

  // `directory` is made private (0700) when missing.
  explicit ApplicationInstanceChannel(std::filesystem::path directory);
  ~ApplicationInstanceChannel();
  ApplicationInstanceChannel(const ApplicationInstanceChannel&) = delete;
  ApplicationInstanceChannel& operator=(const ApplicationInstanceChannel&) = delete;

  // An error text when the folder, the lock or the socket cannot be used at all (the
  // application then runs without the channel). `patience` is how long a later launch waits
  // for a running instance that is still starting to listen.
  std::expected<Role, std::string> claim(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

  // The listening socket, readable when a request waits; -1 unless primary.
  int fileDescriptor() const { return listener_; }
  // What the waiting connections of this user asked, keys in the order they connected.
  struct Requests {
    int reopen = 0;
    std::vector<ApplicationKeyCommand> keys;
  };
  // Accepts every waiting connection.
  Requests acceptRequests();

  // Hands `command` to the running instance without claiming anything; an error text when no
  // instance of this user listens (or its folder or socket is refused).
  std::expected<void, std::string> send(const ApplicationKeyCommand& command) const;

  const std::filesystem::path& socketPath() const { return socketPath_; }

 private:
  bool askRunningInstance() const;
  std::expected<void, std::string> deliver(std::string_view message) const;
  std::expected<void, std::string> listen();

  std::filesystem::path directory_;
  std::filesystem::path socketPath_;
  int lock_ = -1;
  int listener_ = -1;
};

}  // namespace kiv
