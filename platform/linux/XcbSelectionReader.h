#pragma once
// Another program's X11 selection (CLIPBOARD or PRIMARY) read over an XCB connection of our own, each
// type within its own bound: the owner must start answering each one within half a second and
// go on without a longer pause, and the whole read ends within two seconds. A type that fails or
// runs out of time makes the whole read fail; it never stands as empty data. The selection
// conventions' own requests (SAVE_TARGETS, TARGETS, ...) are not read. Types are named as Qt
// names them, so that what is read goes back through Qt's clipboard as it came: the text
// targets (UTF8_STRING, STRING, TEXT) are "text/plain" in UTF-8; every other target keeps its
// name and its bytes as they are (large ones come in parts, INCR).
#include <chrono>
#include <cstdint>
#include <memory>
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
  // empty when nobody owns it; none when it cannot be read whole.
  std::optional<std::vector<std::pair<PasteboardType, PasteboardData>>> read(const std::string& selection);
  // The types alone, under the same names, without reading their data.
  std::optional<std::vector<PasteboardType>> types(const std::string& selection);

 private:
  struct Connection;
  bool connect();
  std::uint32_t atom(const char* name);
  // The types to read and the target each is read from (an X atom).
  std::optional<std::vector<std::pair<PasteboardType, std::uint32_t>>> offered(
      std::uint32_t selection, std::chrono::steady_clock::time_point deadline);
  std::unique_ptr<Connection> connection_;
};

}  // namespace kiv
