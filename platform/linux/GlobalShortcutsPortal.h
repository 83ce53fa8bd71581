#pragma once
// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the one
// way a Wayland program may ask for keys that work in every window: the program names its
// shortcuts with a description and a preferred trigger, the desktop lets the user confirm or
// change the keys, and tells the program when each one goes down (Activated) and up
// (Deactivated). Desktops without the portal (or without this interface of it) leave the keys to
// their own bindings, which run the program's key options.
//
// Everything runs on GLib's default main context (Qt's event loop in the application); the
// session bus is the one of DBUS_SESSION_BUS_ADDRESS.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _GAsyncResult;
struct _GCancellable;
struct _GDBusConnection;
struct _GObject;
struct _GVariant;

namespace kiv {

class GlobalShortcutsPortal {
 public:
  struct Shortcut {
    std::string id;
    std::string description;
    // In the portal's notation ("CTRL+SHIFT+space"); the desktop may choose another.
    std::string preferredTrigger;
  };
  enum class State {
    idle,         // not started
    unavailable,  // no session bus, no portal, or no GlobalShortcuts interface
    binding,      // waiting for the desktop (and perhaps the user)
    bound,        // the desktop delivers the shortcuts
    refused,      // the desktop or the user said no
  };
  // `onKey` gets a shortcut's id and whether it went down (true) or up (false).
  using KeyHandler = std::function<void(const std::string& id, bool down)>;

  GlobalShortcutsPortal(std::vector<Shortcut> shortcuts, KeyHandler onKey);
  ~GlobalShortcutsPortal();
  GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
  GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

  // Connects and asks for a session and the shortcuts; the answers (and the state
  // `unavailable` of a bus without the portal) come on the main context.
  void start();
  State state() const { return state_; }
  // Called on the main context each time the portal's answer settles the state.
  void onStateChanged(std::function<void(State)> handler) { onState_ = std::move(handler); }
  // The shortcuts the desktop bound, by id, with the trigger it describes ("Press Ctrl+…");
  // an empty description is a shortcut the desktop registered without a key (Plasma leaves a
  // shortcut so until the user sets one in System Settings). The desktop's later changes (its
  // ShortcutsChanged) replace the list.
  const std::vector<std::pair<std::string, std::string>>& boundShortcuts() const { return bound_; }
  // The description of `id`'s key: none while the desktop has not bound `id`.
  std::optional<std::string> triggerOf(const std::string& id) const;
  // Called on the main context after the desktop changed the keys of a bound session.
  void onShortcutsChanged(std::function<void()> handler) { onShortcutsChanged_ = std::move(handler); }

  // Plasma's portal describes the key it asked for even when its shortcut service (kglobalaccel)
  // gave that key to another action and this shortcut none. Set before start() on Plasma: the
  // service's own record of `component` (the portal's component of our shortcuts) is read after
  // each binding and each change, and the state and change reports wait for it.
  void readKdeShortcutRecord(std::string component) { kdeComponent_ = std::move(component); }
  // The keys the shortcut service holds for `id`, as Qt key codes (empty: it gave none); nothing
  // where the record was not read or has no such shortcut.
  std::optional<std::vector<int>> recordedKeysOf(const std::string& id) const;
  // The component Plasma's portal files a program's shortcuts under: the application id the
  // portal gives the program, which it reads from the program's systemd unit (`cgroup` is the
  // text of /proc/self/cgroup), else the token of the session the program asked for.
  static std::string kdeComponentName(const std::string& cgroup);

 private:
  static void onSignal(_GDBusConnection*, const char* sender, const char* path, const char* interface,
                       const char* signal, _GVariant* parameters, void* self);
  void handleSignal(const std::string& sender, const std::string& path, const std::string& interface,
                    const std::string& signal, _GVariant* parameters);
  // Reads a(sa{sv}) into `bound_`.
  void readBound(_GVariant* shortcuts);
  // Calls `method` expecting a Response on a request object of our own token.
  bool request(const char* method, _GVariant* arguments, const std::string& token);
  std::string requestPath(const std::string& token) const;
  static void onVersion(_GObject* bus, _GAsyncResult* result, void* self);
  static void onOwner(_GObject* bus, _GAsyncResult* result, void* self);
  void createSession();
  void bind();
  // The shortcuts as the portal takes them (a(sa{sv})), floating.
  _GVariant* shortcutList() const;
  void finish(State state);
  // Reads the shortcut service's record into `recorded_`, then runs `then`; at once without a
  // component to read.
  void readRecord(std::function<void()> then);
  struct RecordRead;
  // The read a call's answer belongs to, with its reply (none when the call failed); no read
  // when the call was cancelled (the read is deleted then).
  static RecordRead* recordReply(_GObject* bus, _GAsyncResult* result, void* data, _GVariant*& reply);
  static void onRecordComponent(_GObject* bus, _GAsyncResult* result, void* read);
  static void onRecordInfos(_GObject* bus, _GAsyncResult* result, void* read);
  void recordRead(std::uint64_t generation, std::optional<std::map<std::string, std::vector<int>>> keys);

  std::vector<Shortcut> shortcuts_;
  KeyHandler onKey_;
  std::function<void(State)> onState_;
  std::function<void()> onShortcutsChanged_;
  State state_ = State::idle;
  _GDBusConnection* bus_ = nullptr;
  _GCancellable* cancellable_ = nullptr;
  unsigned int subscription_ = 0;
  std::string pendingRequest_;
  // The portal's unique name on the bus: only its signals count. The desktop's back-end sends
  // its own copies of the keys (org.freedesktop.impl.portal.*) for the portal to pass on, and
  // any other client could send look-alikes.
  std::string owner_;
  std::string session_;
  std::vector<std::pair<std::string, std::string>> bound_;
  int tokens_ = 0;
  std::string kdeComponent_;
  std::optional<std::map<std::string, std::vector<int>>> recorded_;
  // The read under way and what runs after it; a newer read replaces both.
  std::uint64_t recordGeneration_ = 0;
  std::function<void()> afterRecord_;
};

}  // namespace kiv
