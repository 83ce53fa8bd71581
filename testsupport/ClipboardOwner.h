#pragma once
// A copy as a browser leaves it on the clipboard, for the program kiv_clipboard_owner
// (ClipboardOwner/main.c) to hold: markup, plain text under two names, an image whose bytes
// include every byte value, and the clipboard manager's SAVE_TARGETS, which it never answers.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::testing {

struct ClipboardType {
  std::string type;
  std::optional<std::string> data;  // none: never answered (unless the options say otherwise)
};

// How the owner misbehaves, as some programs do (see ClipboardOwner/main.c).
struct ClipboardOwnerOptions {
  bool primary = false;  // X11: PRIMARY instead of CLIPBOARD
  std::chrono::milliseconds answerAfter{0};
  bool targetsEndless = false;  // X11
  int manyTargets = 0;          // X11: that many more types listed,
  int manyTargetNameLength = 0;  // each named by that many bytes
  int repeatFirst = 0;          // X11: the first type listed that many more times
  // Taken again this long after another program took it.
  std::optional<std::chrono::milliseconds> retakeAfter;
  // Types without data answered otherwise than never: refused (X11: an answer without a
  // property), or in parts that never end (1000 bytes every 0.4 s).
  std::vector<std::string> refused;
  std::vector<std::string> endless;
};

inline std::vector<ClipboardType> browserLikeCopy() {
  std::string image = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 96 * 1024; ++i) image.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
  return {
      {"text/html", "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"><p>The user's "
                    "<b>copied</b> page — ½ of it</p>"},
      {"text/plain;charset=utf-8", "The user's copied page — ½ of it"},
      {"text/plain", "The user's copied page - 1/2 of it"},
      {"image/png", image},
      {"SAVE_TARGETS", std::nullopt},
  };
}

// kiv_clipboard_owner holding `types` on `display` ("x11": the CLIPBOARD on $DISPLAY; "wayland":
// the selection through data-control on $WAYLAND_DISPLAY), each type's bytes in a file under
// `folder`, its output in `folder`/clipboard-owner.log. Ended by its process id.
class ClipboardOwner {
 public:
  // Throws std::runtime_error when it does not hold the clipboard within 15 s.
  ClipboardOwner(const std::string& display, const std::vector<ClipboardType>& types,
                 const std::filesystem::path& folder, const ClipboardOwnerOptions& options = {});
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  std::string log() const;
  // Whether it was asked for `type` (a read of it began).
  bool asked(const std::string& type) const;
  // How many times it lost the selection to another program, and took it (again).
  int lostCount() const;
  int ownedCount() const;
  // When it last asked to take the selection again (ClipboardOwnerOptions::retakeAfter).
  std::optional<std::chrono::steady_clock::time_point> retakenAt() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// The clipboard as another program reads it now: xclip on X11, kiv_clipboard_owner through
// data-control on Wayland; none when nothing came within a few seconds.
std::optional<std::string> readClipboard(const std::string& display, const std::string& type);
// The types offered, in the owner's order (TARGETS on X11).
std::vector<std::string> clipboardTypes(const std::string& display);
// Every type offered now but the selection conventions' requests, with what another program
// reads of it (none: no answer); "type=bytes ..." as a line for a person.
using ClipboardContents = std::vector<std::pair<std::string, std::optional<std::string>>>;
ClipboardContents readWholeClipboard(const std::string& display);
std::string describeClipboard(const ClipboardContents& contents);
// The names, comma separated.
std::string joined(const std::vector<std::string>& names);

}  // namespace kiv::testing
