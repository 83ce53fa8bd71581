#pragma once
// The paste route on KWin's Wayland session: KWin lets a program post keys through its
// fake-input protocol when the program's desktop entry asks for it
// (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, matched against the running executable),
// and it offers the clipboard to programs without the keyboard focus through the data-control
// protocol. Both go over one connection of our own to the compositor, owned by a worker thread:
// the main thread hands it keys and clipboard requests and never talks to the compositor
// itself. Where either is missing the paste route is simply not there (`isAvailable` false),
// and the clipboard goes through Qt as elsewhere. The same connection follows which window
// KWin has made active, through its window-management protocol (granted the same way, by
// X-KDE-Wayland-Interfaces=org_kde_plasma_window_management): its process and application id
// tell the paste which program it pastes into, and that it still has the keyboard.
#include "platform/EventPostingAccess.h"
#include "platform/KeyEventPoster.h"
#include "platform/Pasteboard.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// The window KWin has made active, as its window-management protocol tells it.
struct KWinActiveWindow {
  // 0 when KWin does not know the window's process.
  std::int32_t processIdentifier = 0;
  // The Wayland application id (for an X11 window KWin's desktop file name or window class);
  // empty when the window has none.
  std::string applicationId;
  // The X11 resource name, for X11 windows only.
  std::string resourceName;
  // Tells this window from any other of this connection's life; never 0.
  std::uint64_t window = 0;
  friend bool operator==(const KWinActiveWindow&, const KWinActiveWindow&) = default;
};

class KWinPasteConnection {
 public:
  // Connects to the session's compositor (WAYLAND_DISPLAY) on the worker; nothing waits for it.
  KWinPasteConnection();
  ~KWinPasteConnection();
  KWinPasteConnection(const KWinPasteConnection&) = delete;
  KWinPasteConnection& operator=(const KWinPasteConnection&) = delete;

  // Until the compositor has answered, both are false.
  bool fakeInputGranted() const;
  bool clipboardAvailable() const;
  // Whether KWin tells this program its windows (until it answered, false).
  bool windowManagementGranted() const;
  // The window that has the keyboard, from what KWin last told; none while no window is active
  // or the protocol is not granted. Never waits: KWin's events are followed on the worker.
  std::optional<KWinActiveWindow> activeWindow() const;
  // Waits up to `timeout` for the compositor's first answer; whether it came.
  bool waitUntilProbed(std::chrono::milliseconds timeout) const;

  // Queued to the worker, in order.
  void postKey(std::uint32_t evdevCode, bool down);

  // The clipboard through data-control; each call waits for the worker (reads from another
  // program are bounded: each type must answer within 0.5 s, all of them within 2 s).
  std::int64_t changeCount() const;
  // Every type's data, or none when any type could not be read whole within its bounds. The
  // selection conventions' requests an owner lists are neither read nor named.
  std::optional<std::vector<std::pair<PasteboardType, PasteboardData>>> contents() const;
  // The same within `bounds` (and the 2 s), more types than they allow failing at once.
  std::optional<std::vector<std::pair<PasteboardType, PasteboardData>>> contents(const PasteboardReadBounds& bounds) const;
  // The types offered, as the owner named them, without reading any.
  std::optional<std::vector<PasteboardType>> types() const;
  std::int64_t clear();
  bool write(const std::vector<std::pair<PasteboardType, PasteboardData>>& representations);
  // Writes (none: clears) only while our own source is still the selection, decided on the
  // worker from the compositor's events right before; whether it was written.
  bool replaceOwn(const std::vector<std::pair<PasteboardType, PasteboardData>>& representations);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class KWinFakeInputEventPostingAccess final : public EventPostingAccess {
 public:
  explicit KWinFakeInputEventPostingAccess(std::shared_ptr<KWinPasteConnection> connection)
      : connection_(std::move(connection)) {}
  // A paste needs both the keys and a clipboard the target can read while it has the focus.
  bool mayPostEvents() const override { return connection_->fakeInputGranted() && connection_->clipboardAvailable(); }
  // No permission of ours would help: the desktop entry decides.
  bool isAvailable() const override { return mayPostEvents(); }
  bool awaitsDesktopEntryGrant() const override {
    return connection_->clipboardAvailable() && !connection_->fakeInputGranted();
  }
  // LibreOffice with its Qt or KDE look inserts each paste keystroke's text twice on KWin.
  bool pasteArrivesTwice(std::int32_t processIdentifier) const override;
  // Whether the process's memory map (/proc/PID/maps) holds LibreOffice's Qt or KDE look.
  static bool mapsLibreOfficeQtLook(std::string_view maps);

 private:
  std::shared_ptr<KWinPasteConnection> connection_;
};

// Virtual key codes as on X11 (X11KeyTable), sent as the evdev codes KWin's keymap reads.
class KWinFakeInputKeyEventPoster final : public KeyEventPoster {
 public:
  explicit KWinFakeInputKeyEventPoster(std::shared_ptr<KWinPasteConnection> connection)
      : connection_(std::move(connection)) {}
  std::optional<KeyEvent> makeKeyEvent(std::uint16_t virtualKeyCode, bool keyDown, std::uint64_t flags) override;
  void post(const KeyEvent& event) override;

 private:
  std::shared_ptr<KWinPasteConnection> connection_;
};

// The clipboard through data-control while the compositor offers it, else through `fallback`
// (Qt's, which works only while a window of ours has the focus).
class KWinClipboardPasteboard final : public Pasteboard {
 public:
  KWinClipboardPasteboard(std::shared_ptr<KWinPasteConnection> connection, std::unique_ptr<Pasteboard> fallback)
      : connection_(std::move(connection)), fallback_(std::move(fallback)) {}
  std::int64_t changeCount() const override;
  std::optional<std::vector<PasteboardType>> types() const override;
  std::optional<std::vector<std::shared_ptr<const PasteboardItem>>> items() const override;
  // Waits for the connection's worker on the caller's thread.
  PasteboardRead detachedRead() const override;
  std::int64_t prepareForNewContents(bool currentHostOnly) override;
  bool writeObjects(const std::vector<PasteboardWriteItem>& items) override;
  bool replaceOwnContents(const std::vector<PasteboardWriteItem>& items) override;

 private:
  bool own() const { return connection_->clipboardAvailable(); }
  std::shared_ptr<KWinPasteConnection> connection_;
  std::unique_ptr<Pasteboard> fallback_;
};

}  // namespace kiv
