#include "common/LibraryLog.h"

namespace kiv {

// The line a thread is assembling, and the log and level it belongs to.
struct LibraryLogLine {
  const LibraryLog* owner = nullptr;
  LibraryLogLevel level = LibraryLogLevel::info;
  std::string text;

  // A line never grows without bound, even from a library that never ends it.
  static constexpr std::size_t kMaximumBytes = 4096;

  void flush() {
    if (owner && !text.empty()) owner->emit(level, text);
    text.clear();
  }

  void emitCompleteLines() {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      owner->emit(level, std::string_view(text).substr(start, end - start));
    text.erase(0, start);
    if (text.size() > kMaximumBytes) flush();
  }
};

namespace {
LibraryLogLine& lineOfThisThread() {
  thread_local LibraryLogLine line;
  return line;
}
}  // namespace

void LibraryLog::write(LibraryLogLevel level, std::string_view text) const {
  LibraryLogLine& line = lineOfThisThread();
  if (level != LibraryLogLevel::continuation || line.owner != this) {
    line.flush();
    // A continuation with nothing of this log before it has no level of its own to go by.
    line.level = level == LibraryLogLevel::continuation ? LibraryLogLevel::info : level;
    line.owner = this;
  }
  line.text.append(text);
  line.emitCompleteLines();
}

void LibraryLog::emit(LibraryLogLevel level, std::string_view line) const {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return;
  const int length = static_cast<int>(line.size());
  switch (level) {
    case LibraryLogLevel::warning: logger_.notice("library_level=warning text=%.*s", length, line.data()); break;
    case LibraryLogLevel::error: logger_.error("library_level=error text=%.*s", length, line.data()); break;
    default: break;
  }
}

}  // namespace kiv
