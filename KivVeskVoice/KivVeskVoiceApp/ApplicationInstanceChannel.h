#pragma once
// Keeps one running KivVoice per user. The first launch holds a lock file and listens on a
// Unix-domain socket, both in the user's private runtime folder; a later launch finds the lock
// held, sends "reopen" over the socket, which asks the running one to bring a main window
// forward, and ends. A launch with a key option (see ApplicationKeyCommand) sends that key
// instead, without claiming, and waits a bounded time for the running one to answer that it
// applied the key: a frozen or busy instance must not let the command report success. Only
// these messages from the same user count; a folder, lock file or socket
// of another owner or with a looser mode is refused. A crashed instance leaves no lock (the
// system drops it with the process), so its stale socket is simply replaced.
#include "KivVeskVoice/KivVeskVoiceApp/ApplicationKeyCommand.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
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
  // The way back to the launch that sent a key; closed (unanswered) when destroyed. A key is
  // applied only once its sender, still waiting, has said to go ahead: a sender that gave up
  // (and reported the key as not applied) can no longer have it applied.
  class KeyAnswer {
   public:
    explicit KeyAnswer(int fd = -1) : fd_(fd) {}
    KeyAnswer(KeyAnswer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    KeyAnswer& operator=(KeyAnswer&& other) noexcept;
    ~KeyAnswer();
    // Whether the sender has closed its end: it stopped waiting.
    bool senderGone() const;
    // Tells the sender the key is ready to apply and waits up to `patience` for its go-ahead;
    // true when it came, and then the sender reports the key as applied. False when the sender
    // has gone or gave no go-ahead in time: from then on it cannot give one.
    bool confirm(std::chrono::milliseconds patience = confirmationPatience);
    // Tells the sender the key was not applied and why (one line, in English).
    void refuse(std::string_view reason);

   private:
    void close();
    int fd_;
  };
  // The sender answers at once unless it is stopped or starved.
  static constexpr std::chrono::milliseconds confirmationPatience{500};
  // The exchange: "key ...\n" from the sender; "ready\n" or "dropped <reason>" back; "go\n"
  // from the sender to apply it.
  static constexpr std::string_view readyAnswer = "ready\n";
  static constexpr std::string_view goAhead = "go\n";
  static constexpr std::string_view droppedAnswer = "dropped";

  // What the waiting connections of this user asked, keys in the order they connected;
  // `answers[i]` answers `keys[i]`.
  struct Requests {
    int reopen = 0;
    std::vector<ApplicationKeyCommand> keys;
    std::vector<KeyAnswer> answers;
  };
  // Accepts the waiting connections (at most `maximumWaiting`) and reads them all together for
  // at most `readBound`; one that has not sent its whole message by then is closed. Never on the
  // main thread: it waits for other programs (ApplicationKeyIntake runs it on its own thread).
  Requests acceptRequests();
  static constexpr std::chrono::milliseconds readBound{200};
  static constexpr std::size_t maximumWaiting = 256;
  // Room for many launches at once (a held key's repeats, another program's connections) while
  // a round of reading is under way.
  static constexpr int listenBacklog = 128;

  // Hands `command` to the running instance without claiming anything and waits up to
  // `patience` for it to take the key; a one-line error text when no instance of this user
  // listens (or its folder or socket is refused), when it did not answer in time (a backlog
  // that stays full all that time included), or when it dropped the key. Success means the
  // instance applies the key; any error, that it never will.
  static constexpr std::chrono::milliseconds keyPatience = ApplicationKeyCommand::senderPatience;
  std::expected<void, std::string> send(const ApplicationKeyCommand& command,
                                        std::chrono::milliseconds patience = keyPatience) const;

  const std::filesystem::path& socketPath() const { return socketPath_; }

 private:
  bool askRunningInstance() const;
  struct Undelivered {
    int error;  // errno, 0 for a refused file
    std::string text;
  };
  // The connected socket the message went out on; its sending side shut when `last`.
  std::expected<int, Undelivered> deliver(std::string_view message, bool last) const;
  std::expected<void, std::string> listen();

  std::filesystem::path directory_;
  std::filesystem::path socketPath_;
  int lock_ = -1;
  int listener_ = -1;
};

}  // namespace kiv
