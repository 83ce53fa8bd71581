#pragma once
// The paste route on KWin's Wayland session: KWin lets a program post keys through its
// fake-input protocol when the program's desktop entry asks for it
// (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, matched against the running executable),
// and it offers the clipboard to programs without the keyboard focus through the data-control
// protocol. Both go over one connection of our own to the compositor, owned by a worker thread:
// the main thread hands it keys and clipboard requests and never talks to the compositor
// itself. Where either is missing the paste route is simply not there (`isAvailable` false),
// and the clipboard goes through Qt as elsewhere.
#include "platform/EventPostingAccess.h"
#include "platform/KeyEventPoster.h"
#include "platform/Pasteboard.h"

#include <chrono>
#include <memory>
#include <optional>

namespace kiv {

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
  // Waits up to `timeout` for the compositor's first answer; whether it came.
  bool waitUntilProbed(std::chrono::milliseconds timeout) const;

  // Queued to the worker, in order.
  void postKey(std::uint32_t evdevCode, bool down);

  // The clipboard through data-control; each call waits for the worker (reads from another
  // program are bounded).
  std::int64_t changeCount() const;
  std::optional<std::vector<std::pair<PasteboardType, PasteboardData>>> contents() const;
  std::int64_t clear();
  bool write(const std::vector<std::pair<PasteboardType, PasteboardData>>& representations);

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
  std::int64_t prepareForNewContents(bool currentHostOnly) override;
  bool writeObjects(const std::vector<PasteboardWriteItem>& items) override;

 private:
  bool own() const { return connection_->clipboardAvailable(); }
  std::shared_ptr<KWinPasteConnection> connection_;
  std::unique_ptr<Pasteboard> fallback_;
};

}  // namespace kiv
