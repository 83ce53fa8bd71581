#pragma once
// The input-method service on Linux desktops whose applications use IBus (GNOME on X11 and
// Wayland, and any desktop whose GTK, Qt, Chromium or Electron programs load IBus's module).
// The program registers itself with the user's IBus daemon as a component with one engine
// (registered at start and again whenever the daemon comes back), and serves that engine from
// an IBus factory on its own connection. IBus makes one engine instance per input context that
// uses it; each instance gets one controller from the factory given here:
// - activation: the instance's context takes the focus, and it is a real client's (IBus's
//   placeholder context, "fake", has no field behind it);
// - deactivation: the context loses the focus, or the engine is disabled;
// - close: the daemon destroys the instance.
// The engine never composes: it passes every key through and only commits text on request.
//
// IBus runs one engine at a time, the user's. An insertion session therefore selects ours in
// its place, waits (a bounded time) for a real client's activation, and selects the user's
// engine again at its end, whatever happened. So that a helper killed in between cannot leave
// the user without an engine, a watchdog process started with the server
// selects the user's engine again when the helper has gone and the daemon is left without one
// (IBus 1.5 drops the selected engine whenever a component registered at run time leaves, so
// this also covers an orderly exit). The user's own list of input methods is never changed.
//
// While the daemon lists its engine, the server owns its connection name on the session bus (on
// a connection of its own): the application follows the helper by that name's appearing and
// vanishing, which the bus reports also for a helper that was killed.
//
// Everything runs on the thread that runs GLib's default main context (the helper's main loop).
#include "platform/InputMethodServer.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct _IBusBus;
struct _IBusEngine;
struct _IBusFactory;
struct _GCancellable;
struct _GObject;
struct _GAsyncResult;
struct _GDBusConnection;

namespace kiv {

class IBusInputMethodServer final : public InputMethodServer {
 public:
  struct Options {
    // How long a session waits for a real client's activation after ours was selected.
    std::chrono::milliseconds activationWait{250};
    // The longest a session waits for the daemon in all before it goes ahead without a client.
    std::chrono::milliseconds sessionLimit{1500};
    // The watchdog's pipe (see startWatchdog), or -1.
    int watchdog = -1;
  };

  // The engine's name is the bundle identifier, which is also what the application looks for.
  IBusInputMethodServer(std::string connectionName, std::string bundleIdentifier, ControllerFactory factory,
                        Options options);
  // Selects the user's engine again if a session is still open, then leaves the daemon.
  ~IBusInputMethodServer() override;

  void beginInsertionSession(std::function<void()> ready) override;
  void endInsertionSession() override;

  // Starts the watchdog process and returns the pipe the server tells it about engines on
  // (close-on-exec), or -1. It forks: call it while no other thread of the process can be holding
  // a lock (the child only reads the pipe until the helper is gone, then starts afresh).
  static int startWatchdog();

  // The engine's component and description as the daemon lists them.
  static constexpr const char* engineLongName = "KivVoice";

 private:
  struct Instance;
  static void onConnected(_IBusBus* bus, void* self);
  static void onDisconnected(_IBusBus* bus, void* self);
  static _IBusEngine* onCreateEngine(_IBusFactory* factory, const char* name, void* self);
  static void onFocusIn(_IBusEngine* engine, const char* path, const char* client, void* self);
  static void onPlainFocusIn(_IBusEngine* engine, void* self);
  void activate(_IBusEngine* engine);
  static void onFocusOut(_IBusEngine* engine, const char* path, void* self);
  static void onDisable(_IBusEngine* engine, void* self);
  static void onContentType(_IBusEngine* engine, unsigned purpose, unsigned hints, void* self);
  static void onDestroy(_IBusEngine* engine, void* self);
  static void onRegistered(_GObject* source, _GAsyncResult* result, void* self);
  static void onSessionBus(_GObject* source, _GAsyncResult* result, void* self);
  // Owns the connection name once the engine is registered and the session bus is reached.
  void announcePresence();
  void withdrawPresence();
  static void onGlobalEngine(_GObject* source, _GAsyncResult* result, void* self);
  static void onStartEngine(_GObject* source, _GAsyncResult* result, void* self);
  static void onGlobalEngineChanged(_IBusBus* bus, const char* name, void* self);
  void rememberUserEngine(const std::string& name);
  static void onSelected(_GObject* source, _GAsyncResult* result, void* self);
  static void onRestored(_GObject* source, _GAsyncResult* result, void* self);

  void connected();
  void dropEngines();
  void selectOurs();
  void restoreUser();
  void finishWaiting();
  void cancelTimers();
  void retryRestore();
  // Runs `work` on this thread after `milliseconds`, unless the server is gone by then.
  unsigned later(unsigned milliseconds, void (IBusInputMethodServer::*work)());
  void tellWatchdog(const std::string& line);
  Instance* instanceOf(_IBusEngine* engine);

  Options options_;
  _IBusBus* bus_ = nullptr;
  _IBusFactory* factory_ = nullptr;
  _GCancellable* cancellable_ = nullptr;
  _GDBusConnection* session_ = nullptr;
  unsigned presenceName_ = 0;
  bool registered_ = false;
  std::map<_IBusEngine*, std::unique_ptr<Instance>> instances_;
  unsigned nextEngine_ = 0;
  // The session: its ready callback until it is called, the user's engine to go back to.
  std::function<void()> ready_;
  bool ourEngineSelected_ = false;
  bool waitingForClient_ = false;
  std::optional<std::string> userEngine_;
  unsigned activationTimer_ = 0;
  unsigned limitTimer_ = 0;
  int restoreAttempts_ = 0;
  bool reselected_ = false;
  unsigned firing_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kiv
