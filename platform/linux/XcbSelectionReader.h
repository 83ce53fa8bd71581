#pragma once
// Another program's X11 selection (CLIPBOARD or PRIMARY) read over an XCB connection of our own,
// from whichever thread calls (one read at a time). The owner must start answering each type
// within half a second and go on without a longer pause, and the whole read ends by the caller's
// deadline: the list, the names of its atoms (asked all at once) and every type's data. A list
// naming more types than the caller saves fails at once. A type that fails or runs out of time
// makes the whole read fail; it never stands as empty data. A type its owner refuses (an answer
// without a property) is left out, as no program can read it. The selection conventions' own
// requests (SAVE_TARGETS, TARGETS, ...) are not read. Types are named as Qt names them, so that
// what is read goes back through Qt's clipboard as it came: the text targets (UTF8_STRING,
// STRING, TEXT) are "text/plain" in UTF-8; every other target keeps its name and its bytes as
// they are (large ones come in parts, INCR). Qt names a target by a UTF-8 string, so a list
// with a name in other bytes cannot be written back as it was, and fails.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Pasteboard.h"

namespace kiv {

class XcbSelectionReader {
 public:
  // The connection to $DISPLAY is opened at the first read.
  XcbSelectionReader();
  ~XcbSelectionReader();
  XcbSelectionReader(const XcbSelectionReader&) = delete;
  XcbSelectionReader& operator=(const XcbSelectionReader&) = delete;

  // Every type of `selection` ("CLIPBOARD" or "PRIMARY") with its data, in the owner's order;
  // empty when nobody owns it; none when it cannot be read whole within `bounds`.
  std::optional<std::vector<std::pair<PasteboardType, PasteboardData>>> read(const std::string& selection,
                                                                             const PasteboardReadBounds& bounds);
  // The types alone, under the same names, without reading their data.
  std::optional<std::vector<PasteboardType>> types(const std::string& selection, const PasteboardReadBounds& bounds);

 private:
  struct Connection;
  bool connect();
  std::uint32_t atom(const char* name);
  // The selection's atom, or none when the connection cannot be had.
  std::optional<std::uint32_t> ownedSelection(const std::string& selection, bool& owned);
  // The types to read and the target each is read from (an X atom).
  std::optional<std::vector<std::pair<PasteboardType, std::uint32_t>>> offered(std::uint32_t selection,
                                                                              const PasteboardReadBounds& bounds);
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

// Our own ownership of an X11 selection at a server time we know. After the toolkit has taken
// the selection, `stamp` sets the same owner again at a time of the server's that it tells;
// `reassert` later sets it once more at that time. The server ignores a SetSelectionOwner
// older than the selection's last change, so once any program has taken the selection after
// the stamp, `reassert` changes nothing; while it is still ours, the owner stays and every
// program that follows the selection's changes hears of one (Qt's clients then read the list of
// types again). Only the X server is asked, on the caller's thread: the owner is set over the
// connection that owns the selection (the server sends a selection's requests, and a clear, to
// the client that set it last), the server's time is read over a connection of its own.
class XcbSelectionStamp {
 public:
  struct Stamp {
    std::uint32_t owner = 0;  // the window that owns the selection
    std::uint32_t time = 0;
  };

  // `ownerConnection`: the toolkit's xcb_connection_t, which owns the selection.
  explicit XcbSelectionStamp(void* ownerConnection);
  ~XcbSelectionStamp();
  XcbSelectionStamp(const XcbSelectionStamp&) = delete;
  XcbSelectionStamp& operator=(const XcbSelectionStamp&) = delete;

  // None when the selection has no owner, or another took it meanwhile.
  std::optional<Stamp> stamp(const std::string& selection);
  void reassert(const std::string& selection, const Stamp& stamp);

 private:
  struct Connection;
  void* ownerConnection_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace kiv
